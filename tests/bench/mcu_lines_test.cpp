// The bench's side of MCUs that needs no simavr: firmware files read and checked, MCU pin
// names, the mcu and wire lines and their mistakes, and nets of pins.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/board/firmware_image.h"
#include "bench/board/mcu_kinds.h"
#include "bench/circuit/net.h"
#include "bench/scenario/scenario.h"
#include "test_files.h"

namespace {

using bench::FirmwareImage;

// A linked AVR ELF file with one loadable segment of the given bytes at address.
std::string avr_elf(std::uint32_t address, const std::string& bytes, std::uint16_t machine = 83, std::uint32_t flags = 0x85) {
    // A 32-bit ELF header takes 52 bytes and one program header 32, so the segment's bytes begin
    // at 84, right after both. Fields that no put call sets stay zero.
    std::string elf(84, '\0');
    // Writes the low size bytes of value, lowest first, as the little-endian mark in elf[5]
    // demands: put(18, 83, 2) stores 0x53 and then 0x00.
    auto put = [&](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) elf[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
    };
    // The literal is in two pieces because a hex escape takes every hex digit that follows it: in
    // one piece the E of ELF would become part of the escape.
    elf.replace(0, 4, "\x7F" "ELF");
    elf[4] = 1;  // 32-bit
    elf[5] = 1;  // little-endian
    put(16, 2, 2);   // an executable
    put(18, machine, 2);
    put(28, 52, 4);  // program headers at 52
    put(36, flags, 4);  // the AVR architecture, avr5 and linker relaxation unless told
    put(42, 32, 2);
    put(44, 1, 2);
    put(52, 1, 4);   // PT_LOAD
    put(56, 84, 4);  // its bytes at 84
    // Offset 64 is 12 bytes into the program header, the physical (load) address. The virtual
    // address at 60 stays zero, so a reader that placed the segment by that field would put it at
    // 0 whatever address says.
    put(64, address, 4);
    // The size in the file and the size in memory are equal, so the segment has no tail to be
    // filled with zeros.
    put(68, static_cast<std::uint32_t>(bytes.size()), 4);
    put(72, static_cast<std::uint32_t>(bytes.size()), 4);
    return elf + bytes;
}

// ":" LL AAAA TT DD... CC
std::string hex_record(std::uint16_t address, int kind, const std::vector<int>& data) {
    static const char* digits = "0123456789ABCDEF";
    // The count goes into one byte and each byte is later split into two hex digits, so data may
    // hold at most 255 values, each from 0 to 255.
    std::vector<int> bytes{static_cast<int>(data.size()), address >> 8, address & 0xFF, kind};
    bytes.insert(bytes.end(), data.begin(), data.end());
    int sum = 0;
    for (int b : bytes) sum += b;
    // The checksum brings the sum of all bytes to a multiple of 256. For hex_record(0, 0, {1, 2})
    // the bytes 02 00 00 00 01 02 add up to 5, so it is 0xFB and the record reads :020000000102FB.
    // The outer mask turns 256 into 0 when the sum is already a multiple.
    bytes.push_back((256 - (sum & 0xFF)) & 0xFF);
    std::string text = ":";
    for (int b : bytes) text += std::string{digits[b >> 4], digits[b & 0xF]};
    return text + "\n";
}

TEST(FirmwareImage, AnAvrElfFileFillsTheFlashFromItsLoadAddresses) {
    FirmwareImage image;
    std::string problem;
    // The length 4 is given because the last byte is zero: built from the bare literal, the string
    // would end before it and the segment would be one byte short. Loaded at 0x10, the four bytes
    // end at 0x14, which is the flash size expected below.
    ASSERT_TRUE(bench::parse_firmware(avr_elf(0x10, std::string("\x0C\x94\x34\x00", 4)), 32768, image, problem)) << problem;
    EXPECT_TRUE(image.elf);
    // The flags default to 0x85; the relaxation bit 0x80 is not part of the architecture number,
    // which leaves 5.
    EXPECT_EQ(image.architecture, 5);
    ASSERT_EQ(image.flash.size(), 0x14u);
    EXPECT_EQ(image.flash[0], 0xFF);  // erased below the segment
    EXPECT_EQ(image.flash[0x10], 0x0C);
    EXPECT_EQ(image.flash[0x13], 0x00);
}

TEST(FirmwareImage, IntelHexRecordsWithAnExtendedAddress) {
    // The record of kind 4 carries the upper 16 bits of the addresses after it: 0x0001 moves the
    // base to 0x10000, so the byte at 0x0002 lands at 0x10002 and the image is 0x10003 bytes long.
    // That is why this test passes a flash of 262144 bytes and not 32768.
    const std::string text = hex_record(0x0000, 0, {0x0C, 0x94}) + hex_record(0x0000, 4, {0x00, 0x01}) +
                             hex_record(0x0002, 0, {0xAB}) + hex_record(0, 1, {});
    FirmwareImage image;
    std::string problem;
    ASSERT_TRUE(bench::parse_firmware(text, 262144, image, problem)) << problem;
    EXPECT_FALSE(image.elf);
    ASSERT_EQ(image.flash.size(), 0x10003u);
    EXPECT_EQ(image.flash[1], 0x94);
    EXPECT_EQ(image.flash[0x10002], 0xAB);
}

// A firmware file that must be refused, and a part of the problem text; the test looks for that
// part anywhere in the text, so the words around it may change.
struct FirmwareCase {
    std::string bytes;
    const char* problem_part;
};

class FirmwareProblems : public ::testing::TestWithParam<FirmwareCase> {};

TEST_P(FirmwareProblems, SayWhatIsWrongWithTheFile) {
    FirmwareImage image;
    std::string problem;
    EXPECT_FALSE(bench::parse_firmware(GetParam().bytes, 32768, image, problem));
    EXPECT_NE(problem.find(GetParam().problem_part), std::string::npos) << problem;
}

// The sizes and offsets are exact. Four bytes at 0x7FFE (32766) end at 32770, two past the flash.
// In a record the first data byte stands at characters 9 and 10 and the second at 11 and 12, so
// "G0" breaks a digit, while "00" in place of 02 keeps valid digits and spoils only the sum. In
// the last case the base of 0x10000 alone puts the byte beyond 32768.
INSTANTIATE_TEST_SUITE_P(
    Table, FirmwareProblems,
    ::testing::Values(
        FirmwareCase{"int main(void) { return 0; }\n", "is not AVR code: neither an ELF file nor Intel HEX"},
        FirmwareCase{avr_elf(0, "\x90\x90", 62), "an ELF file for machine 62, where AVR code is machine 83"},
        FirmwareCase{avr_elf(0x7FFE, "\x01\x02\x03\x04"), "is too large: it fills flash up to byte 32770, and the flash holds 32768 bytes"},
        FirmwareCase{avr_elf(0x800100, "\x01\x02"), "with nothing for the flash"},  // RAM only
        FirmwareCase{hex_record(0, 0, {1, 2}).replace(9, 2, "G0"), "line 1 is not an Intel HEX record (a character that is not a hex digit)"},
        FirmwareCase{hex_record(0, 0, {1, 2}).replace(11, 2, "00"), "line 1 is not an Intel HEX record (its checksum does not add up)"},
        FirmwareCase{hex_record(0, 0, {1}) + "garbage\n", "line 2 is not an Intel HEX record"},
        FirmwareCase{hex_record(0, 1, {}), "an Intel HEX file with no data"},
        FirmwareCase{hex_record(0, 4, {0, 1}) + hex_record(0, 0, {1}), "is too large"}));

TEST(McuKinds, PinsByPortAndByTheUnosNames) {
    const bench::McuKind* uno = bench::find_mcu_kind("atmega328p");
    ASSERT_NE(uno, nullptr);
    struct Case {
        const char* text;
        const char* pin;  // "" where there is none
    };
    // D0-D7 are port D, D8-D13 are PB0-PB5 and A0-A5 are PC0-PC5, so D13 is bit 13 - 8 = 5 of port
    // B. The refused names are one past a range, on a port the part lacks, with a leading zero, in
    // lower case, or cut short.
    const Case cases[] = {{"PB5", "PB5"}, {"D13", "PB5"}, {"D0", "PD0"}, {"D7", "PD7"}, {"D8", "PB0"},
                          {"A0", "PC0"},  {"A5", "PC5"},  {"PC6", "PC6"}, {"PC7", ""},  {"PB8", ""},
                          {"PA0", ""},    {"D14", ""},    {"A6", ""},     {"D01", ""},  {"d2", ""},
                          {"P", ""},      {"", ""}};
    for (const Case& c : cases) {
        bench::McuPinName pin;
        const bool found = bench::parse_mcu_pin(*uno, c.text, pin);
        // An empty expected pin means the name must be refused; pin is read only when the name was
        // found.
        EXPECT_EQ(found, *c.pin != 0) << c.text;
        if (found) {
            EXPECT_EQ(bench::mcu_pin_text(pin), c.pin) << c.text;
        }
    }
    // Eight pins of port B, seven of port C and eight of port D.
    EXPECT_EQ(bench::mcu_pin_names(*uno).size(), 23u);
    EXPECT_EQ(bench::mcu_pin_ranges(*uno), "PB0-PB7 PC0-PC6 PD0-PD7, or D0-D13 A0-A5");

    const bench::McuKind* mega = bench::find_mcu_kind("atmega2560");
    ASSERT_NE(mega, nullptr);
    bench::McuPinName pin;
    EXPECT_TRUE(bench::parse_mcu_pin(*mega, "PL7", pin));
    EXPECT_FALSE(bench::parse_mcu_pin(*mega, "PG6", pin));  // port G has six pins
    EXPECT_FALSE(bench::parse_mcu_pin(*mega, "PI0", pin));  // and there is no port I
    EXPECT_FALSE(bench::parse_mcu_pin(*mega, "D2", pin));   // no board names for it
    EXPECT_EQ(bench::find_mcu_kind("atmega8"), nullptr);
}

// The folder of this test alone: CTest runs each test of a table as a process of its own, at
// the same time as the others.
std::string own_folder() {
    // GoogleTest gives a null pointer here when no test is running, so this may be called only
    // from a test or its fixture, not from a static initializer or a table's values.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // The names of a test from a table contain slashes, which would otherwise make nested folders.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / ("mcu_lines_" + name);
    std::filesystem::create_directories(folder);
    return folder.string();
}

// Scenario files and firmware beside them in a folder of the test's own.
struct McuLines : ::testing::Test {
    // Set while the fixture is constructed, so the folder exists before SetUp writes into it.
    std::string dir = own_folder();
    void SetUp() override {
        // tiny.elf and tiny.hex are accepted; the others each fail in one way. big.hex has its
        // single byte at 0x10000, past the 32768 bytes of the atmega328p, notes.txt is neither
        // format, and mega.elf carries architecture 6 in its flags where that MCU needs 5.
        write("tiny.elf", avr_elf(0, std::string("\x0C\x94\x34\x00", 4)));
        write("tiny.hex", hex_record(0, 0, {0x0C, 0x94}) + hex_record(0, 1, {}));
        write("big.hex", hex_record(0, 4, {0, 1}) + hex_record(0, 0, {1}) + hex_record(0, 1, {}));
        write("notes.txt", "some notes\n");
        write("mega.elf", avr_elf(0, std::string("\x0C\x94\x72\x00", 4), 83, 6));
    }
    void write(const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a parse opens it.
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }
    bool parse(const std::string& text, bench::Scenario& scenario, bench::ParseError& error) {
        // No s.scn is written: the text is passed directly, and the path serves to find the
        // firmware named in it, which lies in the same folder.
        return bench::parse_scenario(text, dir + "/s.scn", scenario, error);
    }
};

TEST_F(McuLines, AnMcuItsWiresAndItsSteps) {
    const std::string text =
        "mcu M1 atmega328p tiny.elf clock 8MHz start 1ms\n"
        "mcu M2 atmega2560 tiny.hex\n"
        "chip U1 address 0x20\n"
        "wire M1.D2 U1.INT\n"
        "wire U1.GP0.1 M1.PB0\n"
        "set M1.D7 low\n"
        "expect M2.PL7 z\n"
        "expect serial M1 \"ready\"\n"
        "wait serial M2 \"go\" within 5ms\n"
        "serial M1 \"hello there\"\n"
        "at 2ms serial M2 \"x\"\n";
    bench::Scenario s;
    bench::ParseError e;
    ASSERT_TRUE(parse(text, s, e)) << bench::describe(e, "s.scn");
    ASSERT_EQ(s.mcus.size(), 2u);
    EXPECT_EQ(s.mcus[0].hertz, 8000000u);
    // Times are in picoseconds: 1 ms is 1000000000, and the 5 ms limit checked further down is
    // 5000000000.
    EXPECT_EQ(s.mcus[0].start, 1000000000);
    EXPECT_EQ(s.mcus[0].image.flash.size(), 4u);
    // The line of M2 gives no clock, so this is the default of 16 MHz.
    EXPECT_EQ(s.mcus[1].hertz, 16000000u);
    EXPECT_STREQ(s.mcus[1].kind->name, "atmega2560");
    ASSERT_EQ(s.wires.size(), 2u);
    EXPECT_EQ(s.wires[0].mcu_pin.port, 'D');
    EXPECT_EQ(s.wires[0].chip_pin, "INT");
    // This wire is written with the chip's pin first; either order fills the same fields.
    EXPECT_EQ(s.wires[1].mcu_pin.port, 'B');
    EXPECT_EQ(s.wires[1].mcu_pin_text, "PB0");
    EXPECT_EQ(s.wires[1].chip_pin, "GP0.1");
    // Eleven lines less two mcu, one chip and two wire lines, which place parts and are not steps.
    ASSERT_EQ(s.steps.size(), 6u);
    EXPECT_EQ(s.steps[0].kind, bench::StepKind::SetPin);
    // The index into s.mcus, not the number in the name: M1 is 0 and M2 is 1.
    EXPECT_EQ(s.steps[0].mcu, 0);
    EXPECT_EQ(s.steps[0].mcu_pin.bit, 7);
    EXPECT_EQ(s.steps[1].mcu, 1);
    EXPECT_EQ(s.steps[1].pattern, "z");
    EXPECT_EQ(s.steps[2].kind, bench::StepKind::ExpectSerial);
    EXPECT_EQ(s.steps[3].kind, bench::StepKind::WaitSerial);
    EXPECT_EQ(s.steps[3].time, 5000000000);
    EXPECT_EQ(s.steps[4].kind, bench::StepKind::SendSerial);
    EXPECT_EQ(s.steps[4].text, "hello there");
    EXPECT_TRUE(s.steps[5].scheduled);
    EXPECT_TRUE(s.uses_serial_expectations);
    // The two expect steps and the wait serial count as checks; set and the two serial sends do
    // not.
    EXPECT_EQ(s.checks, 3u);
}

TEST_F(McuLines, AScenarioOfAnMcuAloneNeedsNoChip) {
    bench::Scenario s;
    bench::ParseError e;
    EXPECT_TRUE(parse("mcu M1 atmega328p tiny.elf\nwait 1ms\n", s, e)) << e.message;
}

// Line and column count from 1. The column is that of the word at fault, as in "mcu M1 atmega328p
// missing.elf", where 18 characters precede the file name and the column is 19. Where a word is
// missing it is one past the end of the line: 7 for "mcu M1".
struct McuErrorCase {
    const char* text;
    int line;
    int column;
    const char* message_part;
};

// McuLines already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
struct McuErrors : McuLines, ::testing::WithParamInterface<McuErrorCase> {};

TEST_P(McuErrors, NameTheLineColumnAndWhatWasExpected) {
    const McuErrorCase& c = GetParam();
    // Both entry points must report the same mistake at the same place. The list compiles only
    // while the two functions have the same signature.
    for (auto* read : {&bench::parse_scenario, &bench::check_scenario}) {
        bench::Scenario s;
        bench::ParseError e;
        ASSERT_FALSE(read(c.text, dir + "/s.scn", s, e)) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text;
        EXPECT_EQ(e.column, c.column) << c.text;
        EXPECT_NE(e.message.find(c.message_part), std::string::npos) << e.message;
        // A search backwards from position 0 can match only at the start, so every message must
        // begin with "expected".
        EXPECT_EQ(e.message.rfind("expected", 0), 0u) << e.message;
    }
}

#define MCU "mcu M1 atmega328p tiny.elf\nchip U1 address 0x20\n"
// The case of /dev/zero needs a reader that stops at its limit, since that file never ends. The
// case of M1.D2 and then M1.PD2 shows that wired pins are compared by the pin they mean and not by
// their spelling, while the message quotes the name as the later line wrote it.
INSTANTIATE_TEST_SUITE_P(
    Table, McuErrors,
    ::testing::Values(
        McuErrorCase{"mcu M1 atmega328p missing.elf\n", 1, 19,
                     "found \"missing.elf\", which cannot be read: No such file or directory"},
        McuErrorCase{"mcu M1 atmega328p notes.txt\n", 1, 19, "which is not AVR code: neither an ELF file nor Intel HEX"},
        McuErrorCase{"mcu M1 atmega328p big.hex\n", 1, 19, "which is too large"},
        McuErrorCase{"mcu M1 atmega328p .\n", 1, 19, "which cannot be read"},
        McuErrorCase{"mcu M1 atmega328p /dev/zero\n", 1, 19, "which is too large: more than 16 MiB"},
        McuErrorCase{"mcu M1 atmega328p mega.elf\n", 1, 19,
                     "firmware built for the atmega328p (avr5), found \"mega.elf\", built for avr6"},
        McuErrorCase{"mcu M1 atmega8 tiny.elf\n", 1, 8, "an MCU that the bench runs (atmega328p, atmega1284p, atmega2560)"},
        McuErrorCase{"mcu M1\n", 1, 7, "an MCU that the bench runs"},
        McuErrorCase{"mcu M1 atmega328p\n", 1, 18, "the firmware file"},
        McuErrorCase{"mcu M1 atmega328p tiny.elf clock 100MHz\n", 1, 34, "the MCU's clock from 1kHz to 50MHz"},
        // In range as hertz, but a clock carries its unit.
        McuErrorCase{"mcu M1 atmega328p tiny.elf clock 30000000\n", 1, 34,
                     "the MCU's clock with its unit (Hz, kHz or MHz), such as 16MHz or 8MHz, found \"30000000\""},
        McuErrorCase{"mcu M1 atmega328p tiny.elf clock 16 start 1ms\n", 1, 34, "the MCU's clock with its unit"},
        McuErrorCase{"mcu M1 atmega328p tiny.elf extra\n", 1, 28, "the end of the line"},
        McuErrorCase{"chip M1 address 0x20\nmcu M1 atmega328p tiny.elf\n", 2, 5, "a new name; \"M1\" is placed on line 1"},
        McuErrorCase{"mcu U1 atmega328p tiny.elf\nchip U1 address 0x20\n", 2, 6, "\"U1\" is the MCU of line 1"},
        McuErrorCase{"mcu set atmega328p tiny.elf\n", 1, 5, "an MCU name"},
        McuErrorCase{MCU "wire M1.PB9 U1.INT\n", 3, 6, "a pin of M1 (atmega328p): PB0-PB7 PC0-PC6 PD0-PD7, or D0-D13 A0-A5, found \"M1.PB9\""},
        McuErrorCase{MCU "wire M1.D2 U1.DI_S\n", 3, 12, "a pin of U1 that a wire reaches: INT, TP, GP0.0-GP0.7 or GP1.0-GP1.7"},
        McuErrorCase{MCU "wire M1.D2 U1.GP2.0\n", 3, 12, "a pin of U1 that a wire reaches"},
        McuErrorCase{MCU "wire M1.D2 M1.D3\n", 3, 12, "a chip's pin"},
        McuErrorCase{MCU "wire U1.INT U1.TP\n", 3, 13, "an MCU's pin"},
        McuErrorCase{MCU "wire M1.D2\n", 3, 11, "a pin with its part's name"},
        McuErrorCase{MCU "wire M1.D2 U1.INT\nwire M1.PD2 U1.TP\n", 4, 6, "a pin not wired yet; \"M1.PD2\" is wired on line 3"},
        McuErrorCase{MCU "wire M1.D2 U1.INT\nwire M1.D3 U1.INT\n", 4, 12, "a pin not wired yet; \"U1.INT\" is wired on line 3"},
        McuErrorCase{MCU "set M1.PB9 high\n", 3, 5, "a pin of M1 (atmega328p)"},
        McuErrorCase{MCU "expect M1.D13 0x12\n", 3, 15, "a level"},
        McuErrorCase{MCU "expect serial M2 \"x\"\n", 3, 15, "the MCU whose serial port the step is about (M1)"},
        McuErrorCase{MCU "expect serial M1 ready\n", 3, 18, "the text in double quotes"},
        McuErrorCase{MCU "expect serial M1 \"\"\n", 3, 1, "a text to look for"},
        McuErrorCase{MCU "wait serial M1 \"x\" within\n", 3, 26, "how long to wait at most"},
        McuErrorCase{"chip U1 address 0x20\nserial U1 \"x\"\n", 2, 8, "placed with an mcu line"},
        McuErrorCase{"chip U1 address 0x20\nwait 1ms\nmcu M1 atmega328p tiny.elf\n", 3, 1,
                     "MCUs and wires are placed before the first step"}));

// A log that goes nowhere but still counts.
struct NetFixture : ::testing::Test {
    // The order of the members matters: the log takes the sink, the contexts take the kernel and
    // the log, and the pins take their contexts, so each is built after what it is given. The file
    // is a real one because a test reads the warning back from it.
    std::FILE* sink = std::tmpfile();
    bench::EventKernel kernel;
    bench::BenchLog log{sink, false, false};
    bench::PinContext mcu_side{&kernel, &log, "M1"};
    bench::PinContext chip_side{&kernel, &log, "U1"};
    bench::BenchPin mcu_pin{"PD2", &mcu_side};
    bench::BenchPin chip_pin{"$INT$", &chip_side};
    bench::Net net;
    NetFixture() {
        // The net names a pin in its messages by the label given here, so the contention text has
        // U1.INT although the pin itself is called $INT$.
        net.add(&mcu_pin, "M1.PD2");
        net.add(&chip_pin, "U1.INT");
    }
    // This body runs before the members are destroyed, so none of their destructors may still
    // write to the log.
    ~NetFixture() override { std::fclose(sink); }
};

TEST_F(NetFixture, EveryDriveOnTheNetGivesBothPinsOneLevel) {
    using bench::Drive;
    using bench::Level;
    EXPECT_EQ(net.level(), Level::Floating);
    // With no output driving, the pull-up alone decides the level, and the pin at the other end of
    // the net sees it.
    mcu_pin.set_drive(Drive::None, true, 0);  // an MCU input with its pull-up
    EXPECT_EQ(chip_pin.level(), Level::High);
    // A chip pin's drive arrives as an event whose argument is the drive; calling fire directly
    // delivers it without running the kernel.
    chip_pin.fire(1, static_cast<std::int64_t>(Drive::Low));  // the chip pulls INT low
    EXPECT_EQ(mcu_pin.level(), Level::Low);
    EXPECT_EQ(chip_pin.level(), Level::Low);
    // Both ends let go and the pull-up is switched off, which brings the net back to floating.
    chip_pin.fire(2, static_cast<std::int64_t>(Drive::None));
    mcu_pin.set_drive(Drive::None, false, 3);
    EXPECT_EQ(mcu_pin.level(), Level::Floating);
    chip_pin.set_pull_up(true);  // INT's own pull-up, as the part has it
    chip_pin.set_external(Drive::None, 4);
    EXPECT_EQ(mcu_pin.level(), Level::High);
    mcu_pin.set_external(Drive::Low, 5);  // the scenario drives the MCU's pin: the net follows
    EXPECT_EQ(chip_pin.level(), Level::Low);
    // Covers the whole sequence: a low drive against a pull-up, from either end, is no contention.
    EXPECT_EQ(log.warnings(), 0u);
}

TEST_F(NetFixture, TwoOutputsAgainstEachOtherAreAContentionInTheLog) {
    using bench::Drive;
    // Neither output gives way: the high from time 0 still holds when the low comes at 7, so both
    // pins read Conflict. The net logs this once, not once for each pin.
    mcu_pin.set_drive(Drive::High, false, 0);
    chip_pin.fire(7, static_cast<std::int64_t>(Drive::Low));
    EXPECT_EQ(mcu_pin.level(), bench::Level::Conflict);
    EXPECT_EQ(chip_pin.level(), bench::Level::Conflict);
    EXPECT_EQ(log.warnings(), 1u);
    EXPECT_NE(bench_test::written_to(sink).find("warning: contention on the net M1.PD2 U1.INT: M1 drives high, U1 drives low"),
              std::string::npos);
}

}  // namespace
