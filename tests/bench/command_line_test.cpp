#include "bench/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

bool parse(std::vector<const char*> args, bench::Options& options, std::string& error) {
    args.insert(args.begin(), "mcp23016-bench");
    return bench::parse_command_line(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(CommandLine, ReadsEveryOption) {
    bench::Options o;
    std::string error;
    ASSERT_TRUE(parse({"--model", "m.so", "--vcd=w.vcd", "--popup", "-", "--quiet", "--continue-on-break", "--vcd-buses",
                       "--bus-trace", "t.txt", "s.scn"},
                      o, error))
        << error;
    EXPECT_TRUE(o.vcd_buses);
    EXPECT_EQ(o.bus_trace, "t.txt");
    EXPECT_EQ(o.model, "m.so");
    EXPECT_EQ(o.vcd, "w.vcd");
    EXPECT_EQ(o.popup, "-");
    EXPECT_TRUE(o.quiet);
    EXPECT_TRUE(o.continue_on_break);
    EXPECT_EQ(o.scenario, "s.scn");
}

TEST(CommandLine, HelpAndVersionNeedNoScenario) {
    bench::Options o;
    std::string error;
    EXPECT_TRUE(parse({"--help"}, o, error));
    EXPECT_TRUE(o.help);
    EXPECT_TRUE(parse({"--version"}, o, error));
    EXPECT_TRUE(o.version);
}

TEST(CommandLine, ADashedFileNameAfterDoubleDash) {
    bench::Options o;
    std::string error;
    ASSERT_TRUE(parse({"--", "-odd.scn"}, o, error));
    EXPECT_EQ(o.scenario, "-odd.scn");
}

struct Mistake {
    std::vector<const char*> args;
    const char* message;
};

class CommandLineMistakes : public ::testing::TestWithParam<Mistake> {};

TEST_P(CommandLineMistakes, AreRefusedWithAReason) {
    bench::Options o;
    std::string error;
    EXPECT_FALSE(parse(GetParam().args, o, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineMistakes,
                         ::testing::Values(Mistake{{}, "no scenario file"}, Mistake{{"--vcd"}, "needs a file name"},
                                           Mistake{{"--vcd="}, "needs a file name"},
                                           Mistake{{"--fast", "s.scn"}, "unknown option --fast"},
                                           Mistake{{"--quiet=1", "s.scn"}, "takes no value"},
                                           Mistake{{"--vcd-buses=1", "s.scn"}, "takes no value"},
                                           Mistake{{"s.scn", "--bus-trace"}, "needs a file name"},
                                           Mistake{{"a.scn", "b.scn"}, "one scenario file at a time"}));

TEST(CommandLine, HelpDescribesEveryOptionAndStep) {
    std::string help = bench::help_text();
    for (const char* word : {"--model", "--vcd", "--popup", "--quiet", "--continue-on-break", "--help", "--version",
                             "chip NAME address", "set PIN", "expect PIN", "expect log", "expect breaks", "wait TIME",
                             "run TIME", "at TIME", "i2c speed", "write BYTE", "read [CMD]", "expect nack", "raw CHIP",
                             "popup", "note", "exit status", "--vcd-buses", "--bus-trace", "expect register",
                             "the probe", "restart", "open", "CHIP stop", "IOCON1"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

}  // namespace
