#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/board/chip_line.h"
#include "bench/bus/i2c_master.h"
#include "bench/circuit/bench_instance.h"
#include "bench/circuit/pins.h"

namespace bench {

enum class StepKind {
    SetPin,        // set GP0.3 low|high|none
    SetBus,        // set GP0 0x5A | none
    ExpectLevel,   // expect INT low
    ExpectBus,     // expect GP1 0x5A, expect GP1 0b0101zzzz
    ExpectPeriod,  // expect TP period 271268ps [within 2ps]
    ExpectLog,     // expect log "OLAT0 was written"
    ExpectBreaks,  // expect breaks 1
    ExpectRegister,  // expect register U1.IOCON0 0x01
    I2c,           // i2c U1 write ..., i2c U1 read [CMD] COUNT [expect ...], ... restart ..., ... open,
                   // i2c U1 restart ..., i2c U1 stop, ... expect nack
    I2cSpeed,      // i2c speed 400kHz
    Raw,           // raw U1 start|restart|stop|write BYTE|read [expect PATTERN]
    Wait,          // wait 20ms
    RunUntil,      // run 40ms
    Popup,         // popup [CHIP]
    Note,          // note "text"
};

// One line of a scenario, parsed and checked; names are already resolved to chips.
struct Step {
    StepKind kind = StepKind::Note;
    int line = 0;
    int column = 0;  // where the step's time is written (wait, run), else where the step starts
    bool scheduled = false;  // "at TIME ...": runs at that time, apart from the sequence
    SimTime at = 0;

    int chip = -1;       // index into Scenario::chips; -1: every chip (popup)
    std::string signal;  // a pin or bus name as the part's user names go ("INT", "GP0")
    Drive drive = Drive::None;
    bool release = false;  // set BUS none
    std::uint8_t value = 0;  // set BUS, raw write; expect register: the register's index

    // Expected levels, bit 7 first for a bus, one character for a pin: '0' '1' 'z' 'x'
    // and '?' for "any".
    std::string pattern;
    std::vector<std::string> read_patterns;  // i2c read ... expect ..., one per byte read

    SimTime time = 0;       // wait, run, expected period
    SimTime tolerance = 0;  // expected period
    std::int64_t count = 0; // expect breaks
    std::string text;       // expect log, note

    // i2c
    std::uint8_t address = 0;
    std::vector<I2cSegment> segments;
    bool continues = false;    // "i2c U1 restart ..." or "i2c U1 stop": carries on an open transaction
    bool leaves_open = false;  // "... open": no stop at the end
    bool expect_nack = false;
    std::int64_t hertz = 0;
    RawKind raw = RawKind::Start;

    std::string source;  // the step as written, for the log
};

struct Scenario {
    std::string file;
    std::vector<ChipLine> chips;
    std::vector<Step> steps;
    bool continue_on_break = false;
    bool uses_log_expectations = false;
    std::uint64_t checks = 0;  // steps that pass or fail, each counted once (is_check)
};

// Whether the step is a check that passes or fails: an expectation, an I2C transaction
// (its acknowledge, or "expect nack"), a raw read with an expected byte.
bool is_check(const Step& step);

struct ParseError {
    int line = 0;
    int column = 0;
    std::string message;
};

// Parses a whole scenario; on the first error answers false with where and what was expected.
bool parse_scenario(const std::string& text, const std::string& file, Scenario& scenario,
                    ParseError& error);

// Checks a whole scenario as parse_scenario does, but keeps of its steps only the scheduled
// ones ("at"); a StepReader reads the others again from the text as the run reaches them, so
// that a long scenario costs its text and not its parsed steps.
bool check_scenario(const std::string& text, const std::string& file, Scenario& scenario,
                    ParseError& error);

// The steps of the sequence (all but "at" steps) of a text that check_scenario took, one at
// a time in file order. The text must outlive the reader.
class StepReader {
public:
    StepReader(const std::string& text, const Scenario& scenario);
    // The next step into step; false after the last.
    bool next(Step& step);

private:
    const std::string& text_;
    Scenario chips_;  // the chip lines only, for the readers of chip names
    std::size_t start_;
    int line_number_ = 0;
};

// "file:line:column: message"
std::string describe(const ParseError& error, const std::string& file);

}  // namespace bench
