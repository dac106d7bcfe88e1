#include "bench/waveform/vcd_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

std::string read_back(std::FILE* file) { return bench_test::written_to(file); }

TEST(VcdWriter, IdentifierCodesArePrintableAndDistinct) {
    EXPECT_EQ(bench::vcd_code(0), "!");
    EXPECT_EQ(bench::vcd_code(93), "~");
    EXPECT_EQ(bench::vcd_code(94), "!\"");
    for (std::size_t i = 0; i < 300; ++i) {
        for (char c : bench::vcd_code(i)) EXPECT_TRUE(c >= '!' && c <= '~');
    }
}

// Closed after every member declared below it is gone, the writer included, which may
// still write what it holds when it goes.
struct TemporaryFile {
    std::FILE* file = std::tmpfile();
    ~TemporaryFile() { std::fclose(file); }
};

struct VcdFixture : ::testing::Test {
    TemporaryFile out_file;
    TemporaryFile sink_file;
    std::FILE* out = out_file.file;
    std::FILE* sink = sink_file.file;
    bench::EventKernel kernel;
    bench::BenchLog log{sink, false, false};
    bench::PinContext context{&kernel, &log, "U1"};
    bench::PartPins part{&context};
    bench::VcdWriter vcd;
};

TEST_F(VcdFixture, HeaderDeclaresEveryPinAndBusUnderTheChipsScope) {
    vcd.add_chip("U1", part);
    vcd.begin(out);
    vcd.finish(0);
    std::string text = read_back(out);
    EXPECT_EQ(vcd.signals(), 44u);
    EXPECT_EQ(text.rfind("$version mcp23016-bench $end\n$timescale 1 ps $end\n$scope module U1 $end\n", 0), 0u);
    EXPECT_NE(text.find("$var wire 1 ! S $end\n"), std::string::npos);
    EXPECT_NE(text.find(" INT $end\n"), std::string::npos);  // "$INT$" would read as a keyword
    EXPECT_EQ(text.find("$INT$"), std::string::npos);
    EXPECT_NE(text.find(" GP1.7 $end\n"), std::string::npos);
    EXPECT_NE(text.find(" GP0 [7:0] $end\n"), std::string::npos);
    EXPECT_NE(text.find(" DO [7:0] $end\n"), std::string::npos);
    EXPECT_NE(text.find("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n"), std::string::npos);
    EXPECT_NE(text.find("bzzzzzzzz "), std::string::npos);  // GP0 floats
    EXPECT_NE(text.find("b00000000 "), std::string::npos);  // DI held low by the idle master
    EXPECT_EQ(text.substr(text.size() - 5), "$end\n");
}

TEST_F(VcdFixture, ChangesAreWrittenPerInstantWithTheLevelsAtItsEnd) {
    vcd.add_chip("U1", part);
    vcd.begin(out);
    kernel.set_time_observer(&vcd);
    bench::BenchPin& tp = *part.pin_named("TP");
    bench::BenchPin& gp = *part.pin_named("GP0.0");
    tp.set_state(100, 0, 0, host::PinState::DriveLow);
    gp.set_state(100, 0, 0, host::PinState::DriveHigh);
    gp.set_state(100, 0, 0, host::PinState::DriveLow);   // same instant: only the last shows
    tp.set_state(200, 0, 0, host::PinState::DriveHigh);
    tp.set_state(200, 0, 0, host::PinState::DriveLow);   // back to where it was: nothing at 200
    gp.set_state(300, 0, 0, host::PinState::DriveHigh);
    kernel.run(1000);
    kernel.advance_to(1000);
    vcd.finish(1000);
    std::string text = read_back(out);
    std::string tp_code = bench::vcd_code(static_cast<std::size_t>(tp.signal));
    std::string gp_code = bench::vcd_code(static_cast<std::size_t>(gp.signal));
    std::string bus_code = bench::vcd_code(static_cast<std::size_t>(part.bus_named("GP0")->signal));
    std::size_t changes = text.find("$end\n#100\n");
    ASSERT_NE(changes, std::string::npos) << text;
    std::string tail = text.substr(changes + 5);
    EXPECT_EQ(tail, "#100\n0" + tp_code + "\n0" + gp_code + "\nbzzzzzzz0 " + bus_code + "\n#300\n1" + gp_code +
                        "\nbzzzzzzz1 " + bus_code + "\n#1000\n")
        << text;
    EXPECT_NE(text.find("$dumpvars\n"), std::string::npos);
    EXPECT_NE(text.find("\nz" + gp_code + "\n"), std::string::npos);  // floating at time 0
}

// What sigrok-cli 0.7 needs: 1-bit wires only. The bench's own wires come first, in a scope
// of their own.
TEST_F(VcdFixture, WithoutBusesEveryVariableIsOneBitAndWiresHaveTheirScope) {
    bench::BenchPin scl("SCL", &context);
    bench::BenchPin sda("SDA", &context);
    scl.set_pull_up(true);
    vcd.set_buses(false);
    vcd.add_wires("i2c", {&scl, &sda});
    vcd.add_chip("U1", part);
    vcd.begin(out);
    kernel.set_time_observer(&vcd);
    kernel.advance_to(20);
    sda.set_external(bench::Drive::Low, 20);
    part.pin_named("GP0.3")->set_external(bench::Drive::High, 20);
    kernel.advance_to(30);
    vcd.finish(30);
    std::string text = read_back(out);
    EXPECT_EQ(vcd.signals(), 2u + 40u);
    EXPECT_EQ(text.find("[7:0]"), std::string::npos);
    EXPECT_EQ(text.find("\nb"), std::string::npos);
    EXPECT_NE(text.find("$scope module i2c $end\n$var wire 1 ! SCL $end\n$var wire 1 \" SDA $end\n$upscope $end\n"
                        "$scope module U1 $end\n"),
              std::string::npos)
        << text;
    std::string gp_code = bench::vcd_code(static_cast<std::size_t>(part.pin_named("GP0.3")->signal));
    EXPECT_NE(text.find("$dumpvars\n1!\nz\"\n"), std::string::npos) << text;  // SCL pulled up, SDA floating
    EXPECT_NE(text.find("#20\n0\"\n1" + gp_code + "\n#30\n"), std::string::npos) << text;
}

// Time stamps of every length, odd and even, up to the last instant there is; across the
// steps of 1 ms where the digits kept from the stamp before change, and with zeros and
// nines in each group of three among the last nine.
TEST_F(VcdFixture, TimeStampsAreWrittenInFullDecimal) {
    bench::BenchPin sda("SDA", &context);
    vcd.set_buses(false);
    vcd.add_wires("i2c", {&sda});
    vcd.begin(out);
    kernel.set_time_observer(&vcd);
    const bench::SimTime times[] = {9,
                                    10,
                                    99,
                                    100,
                                    101,
                                    1000,
                                    12345,
                                    123456,
                                    99999999,
                                    100000000,
                                    100000001,
                                    199999999,
                                    200000000,
                                    999999999,
                                    1000000000,
                                    1000000001,
                                    1000000999,
                                    1000001000,
                                    1000999999,
                                    1001000000,
                                    1999999999,
                                    2000000000,
                                    2000500000,
                                    1000000000000,
                                    1000000000007,
                                    1000000500000,
                                    1000100000000,
                                    9223372036854775806};
    std::string expected = "$end\n";
    bool low = true;
    for (bench::SimTime time : times) {
        kernel.advance_to(time);
        sda.set_external(low ? bench::Drive::Low : bench::Drive::High, time);
        expected += "#" + std::to_string(time) + "\n" + (low ? "0" : "1") + "!\n";
        low = !low;
    }
    kernel.advance_to(INT64_MAX);
    vcd.finish(INT64_MAX);
    expected += "#9223372036854775807\n";
    std::string text = read_back(out);
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << text;
}

// Any time, forwards or back, into the millisecond kept or another, and nothing written
// past TimeStamps::room.
TEST(TimeStamps, EachIsItsTimeInDecimalWithinItsRoom) {
    const bench::SimTime times[] = {0,         7,           999999999,  1000000000, 1000000000, 1999999999,
                                    1000000001, 5000000000, 4999999999, 999999999, -1,         -1000000001,
                                    INT64_MIN, INT64_MAX,   123456789012, 123456789013, 123000000000};
    bench::TimeStamps stamps;
    for (bench::SimTime time : times) {
        char text[bench::TimeStamps::room + 8];
        std::fill(std::begin(text), std::end(text), '@');
        const std::size_t length = stamps.write(time, text);
        EXPECT_EQ(std::string(text, length), "#" + std::to_string(time) + "\n");
        EXPECT_EQ(std::string(text + bench::TimeStamps::room, 8), "@@@@@@@@") << time;
    }
}

// Past 94 signals the codes take two characters, in the value lines as in the header.
TEST_F(VcdFixture, TwoCharacterCodesInValueLines) {
    bench::PartPins second{&context};
    bench::PartPins third{&context};
    vcd.add_chip("U1", part);
    vcd.add_chip("U2", second);
    vcd.add_chip("U3", third);
    vcd.begin(out);
    kernel.set_time_observer(&vcd);
    bench::BenchPin& pin = *third.pin_named("GP1.7");
    pin.set_state(10, 0, 0, host::PinState::DriveHigh);
    kernel.run(10);
    vcd.finish(20);
    const std::string text = read_back(out);
    const std::string pin_code = bench::vcd_code(static_cast<std::size_t>(pin.signal));
    const std::string bus_code = bench::vcd_code(static_cast<std::size_t>(third.bus_named("GP1")->signal));
    ASSERT_EQ(pin_code.size(), 2u);
    ASSERT_EQ(bus_code.size(), 2u);
    EXPECT_NE(text.find("$var wire 1 " + pin_code + " GP1.7 $end\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nz" + pin_code + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find("$end\n#10\n") + 5), "#10\n1" + pin_code + "\nb1zzzzzzz " + bus_code + "\n#20\n")
        << text;
}

TEST_F(VcdFixture, ContentionShowsAsX) {
    vcd.add_chip("U1", part);
    vcd.begin(out);
    kernel.set_time_observer(&vcd);
    bench::BenchPin& pin = *part.pin_named("GP1.2");
    pin.set_external(bench::Drive::Low, 0);
    pin.set_state(50, 0, 0, host::PinState::DriveHigh);
    kernel.run(50);
    vcd.finish(60);
    std::string text = read_back(out);
    EXPECT_NE(text.find("#50\nx" + bench::vcd_code(static_cast<std::size_t>(pin.signal)) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("bzzzzzxzz "), std::string::npos) << text;
}

}  // namespace

namespace {

// TP toggled every 100 ps up to 200 ns and the run ended at 1 us, with the waveform limited
// to limit bytes (0: none); the file as written.
struct VcdLimitFixture : VcdFixture {
    std::string toggle_tp(std::uint64_t limit) {
        vcd.add_chip("U1", part);
        vcd.begin(out);
        kernel.set_time_observer(&vcd);
        vcd.set_limit(limit);
        bench::BenchPin& tp = *part.pin_named("TP");
        for (int i = 1; i <= 2000; ++i) {
            tp.set_state(i * 100, 0, 0, i % 2 == 0 ? host::PinState::DriveHigh : host::PinState::DriveLow);
        }
        kernel.run(1000000);
        kernel.advance_to(1000000);
        vcd.finish(1000000);
        return read_back(out);
    }
};

// At its limit the waveform ends with the time stamp of the instant that would pass it, and
// nothing after, however long the run goes on.
TEST_F(VcdLimitFixture, ALimitEndsTheFileCleanlyAtTheInstantThatWouldPassIt) {
    // The opening values and a few instants fit; the rest do not.
    const std::string text = toggle_tp(2000);
    ASSERT_TRUE(vcd.limit_reached());
    EXPECT_LE(text.size(), 2000u);
    EXPECT_EQ(vcd.bytes_written(), text.size());
    const std::string last_stamp = "#" + std::to_string(vcd.ended_at()) + "\n";
    ASSERT_GE(text.size(), last_stamp.size());
    EXPECT_EQ(text.substr(text.size() - last_stamp.size()), last_stamp);
    EXPECT_GT(vcd.ended_at(), 100);
    EXPECT_LT(vcd.ended_at(), 1000000);
    EXPECT_EQ(vcd.write_error(), 0);
}

TEST_F(VcdLimitFixture, WithoutALimitEveryInstantIsWritten) {
    const std::string text = toggle_tp(0);
    EXPECT_FALSE(vcd.limit_reached());
    EXPECT_NE(text.find("\n#200000\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 9), "#1000000\n");
}

// A write that fails is kept with its reason (unbuffered, so that the writer's own write is
// the one that fails rather than a later flush).
TEST_F(VcdFixture, AFailedWriteIsKeptWithItsReason) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
    std::setvbuf(full, nullptr, _IONBF, 0);
    vcd.add_chip("U1", part);
    vcd.begin(full);
    vcd.finish(0);
    EXPECT_EQ(vcd.write_error(), ENOSPC);
    std::fclose(full);
}

}  // namespace
