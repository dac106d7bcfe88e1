#include "bench/output/bench_log.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

const std::string notice = "warning: the log reached its size limit of 300 bytes (--log-limit); nothing more is written to it\n";

struct Written {
    std::string file;
    std::string copy;
};

// Lines of 50 bytes, "line N....", written through a log of the given limit.
Written write_lines(std::uint64_t limit, int lines) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    bench::BenchLog log(file, false, false);
    log.set_limit(limit);
    Written written;
    log.copy_to(&written.copy);
    for (int i = 0; i < lines; ++i) log.plain("line " + std::to_string(i) + std::string(44 - std::to_string(i).size(), '.'));
    written.file = bench_test::written_to(file);
    std::fclose(file);
    return written;
}

TEST(BenchLog, NoLimitWritesEveryLine) {
    const Written written = write_lines(0, 10);
    EXPECT_EQ(written.file.size(), 500u);
    EXPECT_EQ(written.file, written.copy);
}

TEST(BenchLog, TheLineThatWouldPassTheLimitBecomesItsWarningAndNothingFollows) {
    // Room for 300 bytes: the warning's 98 bytes leave room for four lines of 50 bytes.
    ASSERT_EQ(notice.size(), 98u);
    const Written written = write_lines(300, 10);
    const Written all = write_lines(0, 4);
    EXPECT_EQ(written.file, all.file + notice);
    EXPECT_LE(written.file.size(), 300u);
    // What a served step logged still reaches its client.
    EXPECT_EQ(written.copy.size(), 500u);
}

TEST(BenchLog, ALimitSmallerThanTheWarningWritesNothing) {
    EXPECT_EQ(write_lines(60, 3).file, "");
}

}  // namespace
