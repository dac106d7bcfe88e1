// The JUnit writer's text: what XML cannot hold is escaped, counts and times are as given.
// Real consumers read whole reports in tests/bench/check_junit.py.
#include "bench/output/junit_report.h"

#include <gtest/gtest.h>

namespace {

// The five characters with a meaning in markup become named entities, both kinds of quote
// included, so the same result fits inside an attribute and between tags.
TEST(JunitReport, TextIsEscapedForXml) {
    EXPECT_EQ(bench::xml_text("expect log \"a < b & c > d\" 'x'"),
              "expect log &quot;a &lt; b &amp; c &gt; d&quot; &apos;x&apos;");
    // Control characters, bytes that are not UTF-8 and U+FFFE are no XML characters.
    EXPECT_EQ(bench::xml_text(std::string("a\x01" "b\x7F" "c\xFF" "d\xEF\xBF\xBE" "e", 11)),
              "a\\x01b\\x7Fc\\xFFd\\xEF\\xBF\\xBEe");
    // Well-formed sequences of two, three and four bytes pass unchanged, so the escaping has to
    // judge whole sequences and not single bytes above 0x7F.
    EXPECT_EQ(bench::xml_text("\xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"), "\xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80");
    // XML allows a bare tab or newline, but a parser turns either into a blank when it reads an
    // attribute. The numeric references keep them.
    EXPECT_EQ(bench::xml_text("a\tb\nc"), "a&#9;b&#10;c");
}

// Two checks and a stopped run give tests="3": the stop gets a test case of its own, counted under
// errors, while the failed check counts under failures.
TEST(JunitReport, SuitesCasesCountsAndTimes) {
    bench::RunRecord run;
    run.file = "a&b.scn";
    run.ended = 33000000000;  // 33 ms
    bench::CheckRecord passed;
    passed.line = 4;
    passed.round = "round 2 of 3";
    passed.source = "expect INT low";
    passed.started = passed.ended = 16000000000;
    passed.passed = true;
    bench::CheckRecord failed;
    failed.line = 7;
    failed.source = "wait until INT low within 2ms";
    failed.started = 20000000000;
    // One picosecond over 2 ms: 22000000001 - 20000000000 is written as 0.002000000001, so no
    // digit may be lost to rounding.
    failed.ended = 22000000001;
    failed.failure = "expected INT low within 2 ms, found high";
    run.checks = {passed, failed};
    run.stopped = "a break halted the run at 22 ms";
    run.stop_kind = "break";
    // The checks not run appear only in the error's message; skipped stays 0.
    run.not_run = 3;
    const std::string report = bench::junit_report({run});
    EXPECT_EQ(report,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<testsuites name=\"mcp23016-bench\" tests=\"3\" failures=\"1\" errors=\"1\" skipped=\"0\" time=\"0.033000000000\">\n"
              "  <testsuite name=\"a&amp;b.scn\" tests=\"3\" failures=\"1\" errors=\"1\" skipped=\"0\" time=\"0.033000000000\">\n"
              "    <testcase classname=\"a&amp;b.scn\" name=\"a&amp;b.scn:4 (round 2 of 3): expect INT low\" file=\"a&amp;b.scn\" line=\"4\" time=\"0.000000000000\"/>\n"
              "    <testcase classname=\"a&amp;b.scn\" name=\"a&amp;b.scn:7: wait until INT low within 2ms\" file=\"a&amp;b.scn\" line=\"7\" time=\"0.002000000001\">\n"
              "      <failure message=\"expected INT low within 2 ms, found high\" type=\"failed check\">a&amp;b.scn:7: wait until INT low within 2ms at 0.022000000001 s: expected INT low within 2 ms, found high</failure>\n"
              "    </testcase>\n"
              "    <testcase classname=\"a&amp;b.scn\" name=\"a&amp;b.scn: the run\" file=\"a&amp;b.scn\" time=\"0.033000000000\">\n"
              "      <error message=\"a break halted the run at 22 ms (3 checks not run)\" type=\"break\">a break halted the run at 22 ms (3 checks not run)</error>\n"
              "    </testcase>\n"
              "  </testsuite>\n"
              "</testsuites>\n");
}

}  // namespace
