/*
 * Checks the bench's command line parser by handing it argument lists and looking at the options
 * it fills in or the error text it leaves. The parsing tests go through one helper that supplies
 * the program name, so their lists hold only what follows it. Accepted lines are checked field by
 * field, while refused ones sit in a table of argument lists and message fragments that one
 * parameterized test runs through. The help text is checked apart, by searching it for required
 * phrases.
 */
#include "app/command_line.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Takes the list by value, so putting the program name in front leaves the caller's list alone;
// {"--help"} arrives as a count of 2. No null pointer follows the last argument, so the parser has
// to stop at the count.
bool parse(std::vector<const char*> args, app::Options& options, std::string& error) {
    args.insert(args.begin(), "mcp23016-bench");
    return app::parse_command_line(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(CommandLine, ReadsEveryOption) {
    app::Options o;
    std::string error;
    // Both ways of giving a value are mixed here, and a lone "-" after --popup has to be taken as
    // its value, not as an option.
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
    EXPECT_EQ(o.scenarios, (std::vector<std::string>{"s.scn"}));
}

TEST(CommandLine, SeveralScenariosAndAJunitReport) {
    app::Options o;
    std::string error;
    ASSERT_TRUE(parse({"--junit", "out.xml", "a.scn", "--quiet", "b.scn", "c.scn"}, o, error)) << error;
    EXPECT_EQ(o.junit, "out.xml");
    EXPECT_EQ(o.scenarios, (std::vector<std::string>{"a.scn", "b.scn", "c.scn"}));
    // Parses into the same options again, so r.xml has to replace out.xml.
    ASSERT_TRUE(parse({"--junit=r.xml", "a.scn"}, o, error)) << error;
    EXPECT_EQ(o.junit, "r.xml");
}

TEST(CommandLine, HelpAndVersionNeedNoScenario) {
    app::Options o;
    std::string error;
    EXPECT_TRUE(parse({"--help"}, o, error));
    EXPECT_TRUE(o.help);
    EXPECT_TRUE(parse({"--version"}, o, error));
    EXPECT_TRUE(o.version);
}

TEST(CommandLine, ADashedFileNameAfterDoubleDash) {
    app::Options o;
    std::string error;
    ASSERT_TRUE(parse({"--", "-odd.scn"}, o, error));
    EXPECT_EQ(o.scenarios, (std::vector<std::string>{"-odd.scn"}));
}

struct Mistake {
    std::vector<const char*> args;
    // A fragment looked for anywhere in the error, so a row can leave out the rest of the wording.
    const char* message;
};

class CommandLineMistakes : public ::testing::TestWithParam<Mistake> {};

TEST_P(CommandLineMistakes, AreRefusedWithAReason) {
    app::Options o;
    std::string error;
    EXPECT_FALSE(parse(GetParam().args, o, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// An empty value after "=" is refused like a missing one, and "-5" is taken as the limit's value
// and refused as a size.
INSTANTIATE_TEST_SUITE_P(Table, CommandLineMistakes,
                         ::testing::Values(Mistake{{}, "no scenario file"}, Mistake{{"--vcd"}, "needs a file name"},
                                           Mistake{{"--vcd="}, "needs a file name"},
                                           Mistake{{"--fast", "s.scn"}, "unknown option --fast"},
                                           Mistake{{"--quiet=1", "s.scn"}, "takes no value"},
                                           Mistake{{"--vcd-buses=1", "s.scn"}, "takes no value"},
                                           Mistake{{"s.scn", "--bus-trace"}, "needs a file name"},
                                           Mistake{{"--vcd", "w.vcd", "a.scn", "b.scn"}, "--vcd, --bus-trace and --popup take one scenario file at a time (found 2)"},
                                           Mistake{{"--popup", "-", "a.scn", "b.scn", "c.scn"}, "one scenario file at a time (found 3)"},
                                           Mistake{{"--junit"}, "needs a file name"},
                                           Mistake{{"--vcd-limit"}, "option --vcd-limit needs a size"},
                                           Mistake{{"--vcd-limit=1TB", "s.scn"}, "found \"1TB\""},
                                           Mistake{{"--vcd-limit", "-5", "s.scn"}, "needs a size such as 1GiB"}));

TEST(CommandLine, TheWaveformLimitIsOneGibibyteUnlessGiven) {
    app::Options o;
    std::string error;
    ASSERT_TRUE(parse({"s.scn"}, o, error)) << error;
    EXPECT_EQ(o.vcd_limit, std::uint64_t{1} << 30);
    ASSERT_TRUE(parse({"--vcd-limit=0", "s.scn"}, o, error)) << error;
    // Zero is a value of its own and must not fall back to the default.
    EXPECT_EQ(o.vcd_limit, 0u);
    ASSERT_TRUE(parse({"--vcd-limit", "10MiB", "s.scn"}, o, error)) << error;
    // 10 * 1048576 = 10485760 bytes.
    EXPECT_EQ(o.vcd_limit, 10u << 20);
}

TEST(CommandLine, HelpDescribesEveryOptionAndStep) {
    std::string help = app::help_text();
    // Phrases must match exactly, capitals and spaces included, so a line break inside one fails
    // the test.
    for (const char* word : {"--model", "--vcd", "--vcd-limit", "--popup", "--quiet", "--continue-on-break", "--help", "--version",
                             "chip NAME address", "set PIN", "expect PIN", "expect log", "expect breaks", "wait TIME",
                             "run TIME", "at TIME", "i2c speed", "write BYTE", "read [CMD]", "expect nack", "raw CHIP",
                             "popup", "note", "exit status", "5 interrupted", "6 an output", "--vcd-limit", "--vcd-buses", "--bus-trace", "expect register",
                             "the probe", "restart", "open", "CHIP stop", "IOCON1"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

}  // namespace
