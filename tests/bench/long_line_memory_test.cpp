// The bench's peak memory on a scenario of one long line: a few times the line's size (the
// file's text, the step's text and its source, a check's message), never a copy of it for
// each of its words nor one at each stage of reading and running it. Memory, measured by the
// kernel for the bench process, not time.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr std::size_t line_size = std::size_t{64} << 20;
// The file's text, the step's text and source, and a check's message, with room to spare; a
// bench that copies the line once more for each stage or keeps every word apart needs twice
// as much and more.
constexpr std::size_t most_bytes = 5 * line_size;

struct LongLine {
    const char* name;
    const char* before;
    const char* word;  // repeated to fill the line
    const char* after;
};

class LongLineMemory : public ::testing::TestWithParam<LongLine> {};

TEST_P(LongLineMemory, StaysWithinAFewTimesTheLine) {
    char directory[] = "/tmp/bench-memory-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string scenario = std::string(directory) + "/long.scn";
    {
        std::ofstream out(scenario, std::ios::binary);
        out << "chip U1 address 0x20 TRACE=2\n" << GetParam().before;
        const std::string word = GetParam().word;
        std::string chunk;
        while (chunk.size() < (std::size_t{1} << 20)) chunk += word;
        for (std::size_t written = 0; written < line_size; written += chunk.size()) out << chunk;
        out << GetParam().after << "\n";
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(BENCH_PATH, BENCH_PATH, scenario.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    std::system(("rm -rf '" + std::string(directory) + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // The note passes; the expectation finds no such line of the chip's.
    EXPECT_LE(WEXITSTATUS(status), 1);
    const std::size_t peak = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
    EXPECT_LT(peak, most_bytes) << "peak " << peak / (1 << 20) << " MiB for a line of " << line_size / (1 << 20) << " MiB";
}

INSTANTIATE_TEST_SUITE_P(Table, LongLineMemory,
                         ::testing::Values(LongLine{"note_of_one_word", "note ", "a", ""},
                                           LongLine{"note_of_many_words", "note ", "ab ", "end"},
                                           LongLine{"expect_log", "expect log \"", "a", "\""},
                                           LongLine{"quoted_note", "note \"", "a b ", "\""}),
                         [](const ::testing::TestParamInfo<LongLine>& info) { return std::string(info.param.name); });

}  // namespace
