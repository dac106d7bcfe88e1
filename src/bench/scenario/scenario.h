#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/board/chip_line.h"
#include "bench/board/mcu_lines.h"
#include "bench/bus/i2c_master.h"
#include "bench/circuit/bench_instance.h"
#include "bench/circuit/pins.h"
#include "bench/scenario/round_path.h"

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
    WaitUntil,     // wait until U1.INT low [within 20ms], wait until register IOCON0 0x01
    RunUntil,      // run 40ms
    Repeat,        // repeat 3: as written; from a StepReader, the start of one round
    End,           // end (of a repeat block); a StepReader gives none
    Popup,         // popup [CHIP]
    Note,          // note "text"
    ExpectSerial,  // expect serial M1 "TEXT"
    WaitSerial,    // wait serial M1 "TEXT" [within 1s]
    SendSerial,    // serial M1 "TEXT"
};

// What a "wait until" waits for.
enum class UntilKind {
    Level,     // wait until INT low: a pin's level (pattern, one character)
    Bus,       // wait until GP1 0b????0001: a bus's eight levels
    Register,  // wait until register U1.GP0 0x5A: a register as the chip's popup shows it
};

// One line of a scenario, parsed and checked; names are already resolved to chips.
struct Step {
    StepKind kind = StepKind::Note;
    int line = 0;
    int column = 0;  // where the step's time is written (wait, run), else where the step starts
    bool scheduled = false;  // "at TIME ...": runs at that time, apart from the sequence
    bool relative = false;   // "at +TIME ...", inside a repeat: TIME after its round's start
    SimTime at = 0;

    // From a StepReader: the rounds of the repeat blocks around the step, outermost first
    // ("round 2 of 3", "round 2 of 3, round 1 of 4"), none outside any; and how many blocks
    // are around it (a round's start: its own block counted).
    RoundPath round;
    int depth = 0;

    int chip = -1;       // index into Scenario::chips; -1: every chip (popup), or an MCU's pin
    int mcu = -1;        // index into Scenario::mcus: an MCU's pin, or its serial port
    McuPinName mcu_pin;
    std::string signal;  // a pin or bus name as the part's user names go ("INT", "GP0")
    Drive drive = Drive::None;
    bool release = false;  // set BUS none
    std::uint8_t value = 0;  // set BUS, raw write; expect register: the register's index

    // Expected levels, bit 7 first for a bus, one character for a pin: '0' '1' 'z' 'x'
    // and '?' for "any".
    std::string pattern;
    std::vector<std::string> read_patterns;  // i2c read ... expect ..., one per byte read

    SimTime time = 0;       // wait, run, expected period, the limit of wait until and of a serial wait
    SimTime tolerance = 0;  // expected period
    std::int64_t count = 0; // expect breaks; repeat: the number of rounds
    UntilKind until = UntilKind::Level;
    std::string text;       // expect log, note, serial text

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

// A plain i2c write of the sequence (one write of at most max_bytes bytes, to a chip or an
// address, closed by a stop, with no expectation), as check_scenario found it: the run takes
// it from here rather than reading its line again. Its source is its line's own text.
struct CheckedWrite {
    static constexpr std::size_t max_bytes = 4;
    std::size_t start = 0;         // the line's first byte in the text
    std::size_t next = 0;          // the next line's first byte
    std::size_t source_begin = 0;  // the step's first word
    int line = 0;
    int chip = -1;
    std::uint16_t source_length = 0;
    std::uint8_t address = 0;
    std::uint8_t count = 0;
    std::uint8_t bytes[max_bytes] = {};
};

// An "at +TIME" step of a repeat block's own, not of a block inside it: where its block's
// steps begin and where the step is (a byte of the text and the step's line, or an index into
// the parsed steps), so that each round reads its own at once.
struct RoundStepPlace {
    std::size_t block = 0;
    std::size_t start = 0;
    int line = 0;
};

// The checked writes that a scenario keeps at most: half a MiB of them, enough for the ten
// thousand or so transactions of a simulated second at 400 kHz; a longer scenario has its
// later lines read again.
constexpr std::size_t max_checked_writes = (1 << 19) / sizeof(CheckedWrite);

struct Scenario {
    std::string file;
    std::vector<ChipLine> chips;
    std::vector<McuLine> mcus;
    std::vector<WireLine> wires;
    std::vector<Step> steps;
    // check_scenario's plain writes of the sequence, in the order of their lines, the first
    // max_checked_writes of them.
    std::vector<CheckedWrite> checked_writes;
    // The "at +TIME" steps of every repeat block, by their block and then in file order.
    std::vector<RoundStepPlace> round_steps;
    bool continue_on_break = false;
    bool uses_log_expectations = false;
    bool uses_serial_expectations = false;
    // Whether a step lets simulated time pass (a wait or run past 0, a wait for a condition or
    // a serial line, a transaction, an at step past 0), so that the MCUs run at all.
    bool time_passes = false;
    // Steps that pass or fail, each counted once (is_check), a step inside repeat blocks
    // once for each round it runs in.
    std::uint64_t checks = 0;
};

// How long "wait until" waits when its step says no "within".
constexpr SimTime default_until_limit = host::ps_per_s;
// The rounds of one repeat block, and of all the blocks around a step together.
constexpr std::int64_t max_rounds = 1000000000;

// Whether the step is a check that passes or fails: an expectation, a "wait until", an I2C
// transaction (its acknowledge, or "expect nack"), a raw read with an expected byte.
bool is_check(const Step& step);

// "file:line" and, inside repeat blocks, the rounds: "blink.scn:4 (round 2 of 3)".
std::string step_place(const std::string& file, const Step& step);

struct ParseError {
    int line = 0;
    int column = 0;
    std::string message;
};

// Parses a whole scenario; on the first error answers false with where and what was expected.
bool parse_scenario(const std::string& text, const std::string& file, Scenario& scenario,
                    ParseError& error);

// Checks a whole scenario as parse_scenario does, but keeps of its steps only the scheduled
// ones outside repeat blocks ("at TIME") and, in a few bytes each, the first plain i2c writes
// (checked_writes); a StepReader reads the others again from the text as the run reaches
// them, so that a long scenario costs its text and not its parsed steps.
bool check_scenario(const std::string& text, const std::string& file, Scenario& scenario,
                    ParseError& error);

// The steps of the sequence of a scenario, one at a time in the order in which they run:
// every step but the "at TIME" ones, each repeat block's steps round after round, each
// round begun by a Repeat step (with its depth and rounds) and followed at once by the
// block's own "at +TIME" steps, which run in that round. Memory stays that of the deepest
// nesting: a new round reads its block again.
class LineReader;

class StepReader {
public:
    // From the text of a scenario that check_scenario took; the text and the scenario must
    // outlive the reader.
    StepReader(const std::string& text, const Scenario& scenario);
    // From the steps of a scenario that parse_scenario took; it must outlive the reader.
    explicit StepReader(const Scenario& scenario);
    ~StepReader();
    StepReader(const StepReader&) = delete;
    StepReader& operator=(const StepReader&) = delete;
    // The next step into step; false after the last.
    bool next(Step& step);

private:
    // Where the next written step is read: a byte of the text and its line number, or an
    // index into the parsed steps.
    struct Place {
        std::size_t start = 0;
        int line = 0;
    };
    struct Block {
        Place first;  // just after the repeat line
        int line = 0;
        std::int64_t rounds = 0;
        std::int64_t round = 1;
        RoundPath path;  // the rounds of this round of the block and of those around it
    };
    // The next step as written (repeat and end lines too), moving on past it; false at the end.
    bool next_written(Step& step);
    // Goes back to a place read before, and to the first checked write at or after it.
    void move_to(const Place& place);
    // Turns step into the Repeat step of the innermost block's present round.
    void begin_round(Step& step);
    void label(Step& step) const;

    const std::string* text_ = nullptr;
    const std::vector<Step>* steps_ = nullptr;
    const std::vector<CheckedWrite>* checked_writes_ = nullptr;
    const std::vector<RoundStepPlace>* round_steps_ = nullptr;
    std::size_t next_checked_ = 0;  // the first checked write at or after place_
    Scenario chips_;  // the chip and MCU lines only, for the readers of their names
    ParseError error_;
    // Kept from line to line, so that its words keep their room.
    std::unique_ptr<LineReader> line_;
    Place place_;
    std::vector<Block> blocks_;
    // The present round's own "at +TIME" steps, read ahead of the rest of it from
    // round_steps_[next_round_step_] to before round_steps_end_; then back to resume_.
    std::size_t next_round_step_ = 0;
    std::size_t round_steps_end_ = 0;
    Place resume_;
};

// A file that a scenario names (an MCU's firmware) as the bench opens it: from the scenario
// file's folder, unless it is absolute.
std::string beside(const std::string& scenario_file, const std::string& path);

// "file:line:column: message"
std::string describe(const ParseError& error, const std::string& file);

}  // namespace bench
