#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "bench/scenario/scenario.h"

namespace {

// Whatever a user types, the parser answers: either a scenario or an error that points into
// the text. Lines are stitched from the scenario's own words and from stray characters, so
// that most of them get far into a step before going wrong.
const char* const words[] = {
    "chip", "U1", "U2", "address", "0x20", "0x21", "0x27", "0x28", "TRACE=2", "CLOCK=3.6864MHz", "X=",
    "set", "expect", "wait", "run", "at", "i2c", "raw", "popup", "note", "option", "continue-on-break",
    "speed", "400kHz", "1", "MHz", "write", "read", "nack", "start", "restart", "stop", "log", "breaks",
    "period", "within", "GP0", "GP1.7", "U1.GP0.3", "INT", "$INT$", "TP", "HOLD", "DI", "DO", "high", "low",
    "none", "z", "x", "0x5A", "0b0101zz?x", "0b", "256", "-1", "20ms", "20", "ms", "1.5", "us", "0.1ps",
    "\"text", "\"a b\"", "#", "#c", "=", ".", "U1.", "99999999999999999999999", "\t", "\r",
};

std::uint32_t next(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

TEST(ScenarioFuzz, NeverCrashesAndAlwaysPointsIntoTheText) {
    std::uint32_t state = 12345;
    const std::size_t word_count = sizeof words / sizeof words[0];
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = round % 3 == 0 ? "chip U1 address 0x20\n" : "";
        int lines = 1 + static_cast<int>(next(state) % 4);
        for (int l = 0; l < lines; ++l) {
            int length = static_cast<int>(next(state) % 8);
            for (int w = 0; w < length; ++w) {
                if (next(state) % 10 == 0) {
                    text += static_cast<char>(next(state) % 256);
                } else {
                    text += words[next(state) % word_count];
                }
                if (next(state) % 6 != 0) text += ' ';
            }
            text += '\n';
        }
        bench::Scenario scenario;
        bench::ParseError error;
        if (bench::parse_scenario(text, "f.scn", scenario, error)) {
            ++accepted;
            EXPECT_FALSE(scenario.chips.empty());
            continue;
        }
        EXPECT_GE(error.line, 1) << text;
        EXPECT_GE(error.column, 1) << text;
        EXPECT_EQ(error.message.rfind("expected ", 0), 0u) << error.message;
    }
    // The generator is not so wild that nothing gets through.
    EXPECT_GT(accepted, 0);
}

}  // namespace
