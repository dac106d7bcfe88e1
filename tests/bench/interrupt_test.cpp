// SIGINT and SIGTERM sent to a running bench program: the run stops at its instant and every
// output is closed whole; a second signal ends the program at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/output/units.h"
#include "bench/scenario/scenario_runner.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class Directory {
public:
    Directory() {
        char name[] = "/tmp/bench-interrupt-XXXXXX";
        path_ = mkdtemp(name) != nullptr ? name : "";
    }
    ~Directory() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Waits until the condition holds; false if it did not within a generous while.
template <class Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        usleep(10000);
    }
    return false;
}

// The bench program run with its standard output on out_fd; ended if the test stops early.
class BenchProcess {
public:
    BenchProcess(const std::vector<std::string>& args, int out_fd) {
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out_fd, 1);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(BENCH_PATH));
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(BENCH_PATH, argv.data());
            _exit(127);
        }
    }
    ~BenchProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The wait status once it has ended; false if it has not ended within a generous while.
    bool wait(int& status);
    // Whether a signal sent to it has not been delivered yet.
    bool signal_pending(int number) const;

private:
    pid_t pid_ = -1;
};

bool BenchProcess::wait(int& status) {
    const bool ended = eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (ended) pid_ = -1;
    return ended;
}

// Signals of one kind do not queue: a second sent before the first is delivered is lost.
bool BenchProcess::signal_pending(int number) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    const unsigned long long bit = 1ull << (number - 1);
    while (std::getline(in, line)) {
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
            if ((std::stoull(line.substr(7), nullptr, 16) & bit) != 0) return true;
        }
    }
    return false;
}

long file_size(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// "14.5485365 s" as picoseconds.
bench::SimTime parse_time_text(const std::string& text) {
    const std::size_t blank = text.find(' ');
    bench::SimTime value = -1;
    if (blank == std::string::npos || !bench::parse_time(text.substr(0, blank), text.substr(blank + 1), value)) return -1;
    return value;
}

std::string text_between(const std::string& text, const std::string& before, const std::string& after) {
    const std::size_t start = text.find(before);
    if (start == std::string::npos) return "";
    const std::size_t end = text.find(after, start + before.size());
    return end == std::string::npos ? "" : text.substr(start + before.size(), end - start - before.size());
}

struct SignalCase {
    int number;
    const char* name;
};

class StopsOnSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(StopsOnSignal, AtTheRunningInstantWithEveryOutputWhole) {
    Directory dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string scenario = dir.path() + "/long.scn";
    const std::string vcd = dir.path() + "/long.vcd";
    const std::string popup = dir.path() + "/long.popup";
    const std::string log = dir.path() + "/long.log";
    write_file(scenario, "chip U1 address 0x20 GENERATE_TPCLKOUT=1\nrun 3600s\nexpect INT high\n");
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    BenchProcess bench({"--vcd", vcd, "--popup", popup, scenario}, out);
    close(out);
    ASSERT_GT(bench.pid(), 0);
    // Running: the waveform has its first block.
    ASSERT_TRUE(eventually([&] { return file_size(vcd) > 0; }));
    ASSERT_EQ(kill(bench.pid(), GetParam().number), 0);
    int status = 0;
    ASSERT_TRUE(bench.wait(status));

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), bench::exit_interrupted);
    const std::string text = read_file(log);
    const std::string stopped = text_between(text, std::string("interrupted by ") + GetParam().name + " at ", ": the run stops here\n");
    const std::string ended = text_between(text, "; run ended at ", "\n");
    ASSERT_FALSE(stopped.empty()) << text;
    EXPECT_EQ(stopped, ended);
    EXPECT_NE(text.find("summary: 1 expectation, 0 passed, 0 failed, 1 not run"), std::string::npos) << text;

    // The waveform: whole lines, and its last time stamp is where the run stopped.
    const std::string wave = read_file(vcd);
    ASSERT_FALSE(wave.empty());
    EXPECT_EQ(wave.back(), '\n');
    const std::size_t stamp = wave.rfind("\n#");
    ASSERT_NE(stamp, std::string::npos);
    const std::string last_time = wave.substr(stamp + 2, wave.find('\n', stamp + 1) - stamp - 2);
    EXPECT_EQ(std::to_string(parse_time_text(stopped)), last_time);

    const std::string picture = read_file(popup);
    EXPECT_EQ(picture.rfind("U1: ", 0), 0u) << picture;
    EXPECT_GT(picture.size(), 100u);
}

INSTANTIATE_TEST_SUITE_P(Table, StopsOnSignal,
                         ::testing::Values(SignalCase{SIGINT, "SIGINT"}, SignalCase{SIGTERM, "SIGTERM"}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// A block of steps that take no time, repeated a billion times, makes no events; the run still
// looks at the signal between its steps and stops at the first.
TEST(StopsOnSignal, InARepeatOfStepsThatTakeNoTime) {
    Directory dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string scenario = dir.path() + "/rounds.scn";
    const std::string log = dir.path() + "/rounds.log";
    write_file(scenario, "chip U1 address 0x20\nrepeat 1000000000\n  note a round\n  expect INT high\nend\n");
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    BenchProcess bench({scenario}, out);
    close(out);
    ASSERT_GT(bench.pid(), 0);
    // Running: the rounds' notes are in the log.
    ASSERT_TRUE(eventually([&] { return file_size(log) > 0; }));
    ASSERT_EQ(kill(bench.pid(), SIGINT), 0);
    int status = 0;
    ASSERT_TRUE(bench.wait(status));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), bench::exit_interrupted);
    const std::string text = read_file(log);
    EXPECT_NE(text.find("interrupted by SIGINT at 0 s: the run stops here\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" not run; run ended at 0 s\n"), std::string::npos) << text;
}

// The log goes to a pipe that nobody reads, so the bench is stuck writing it and cannot
// reach the point where the first signal would stop the run: only the second ends it.
TEST(SecondSignal, EndsTheBenchAtOnce) {
    Directory dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string scenario = dir.path() + "/notes.scn";
    std::string text = "chip U1 address 0x20\n";
    for (int i = 0; i < 100000; ++i) text += "note a line of the log that nobody reads\n";
    write_file(scenario, text);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    BenchProcess bench({scenario}, pipe_ends[1]);
    close(pipe_ends[1]);
    ASSERT_GT(bench.pid(), 0);
    ASSERT_TRUE(eventually([&] {
        int queued = 0;
        return ioctl(pipe_ends[0], FIONREAD, &queued) == 0 && queued > 0;
    }));
    ASSERT_EQ(kill(bench.pid(), SIGINT), 0);
    ASSERT_TRUE(eventually([&] { return !bench.signal_pending(SIGINT); }));
    ASSERT_EQ(kill(bench.pid(), SIGINT), 0);
    int status = 0;
    const bool ended = bench.wait(status);
    close(pipe_ends[0]);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), bench::exit_interrupted);
}

// A FIFO that nobody opens at its other end, as the scenario or as an output: the bench waits in
// open(), and the first SIGTERM still ends it, with status 5 and a line that says where it was.
struct FifoCase {
    const char* option;  // "" for the scenario itself
    const char* waiting;
};

class StopsWhileOpening : public ::testing::TestWithParam<FifoCase> {};

// What the process waits in, as the kernel names it.
std::string waiting_in(pid_t pid) { return read_file("/proc/" + std::to_string(pid) + "/wchan"); }

TEST_P(StopsWhileOpening, AFifoWithNobodyAtTheOtherEnd) {
    Directory dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string fifo = dir.path() + "/fifo";
    const std::string scenario = dir.path() + "/short.scn";
    const std::string log = dir.path() + "/log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    write_file(scenario, "chip U1 address 0x20\nwait 1ms\n");
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    const std::string option = GetParam().option;
    BenchProcess bench(option.empty() ? std::vector<std::string>{fifo} : std::vector<std::string>{option, fifo, scenario},
                       out);
    close(out);
    ASSERT_GT(bench.pid(), 0);
    // In the open of the FIFO, which waits for its other end.
    ASSERT_TRUE(eventually([&] {
        const std::string where = waiting_in(bench.pid());
        return where.find("fifo") != std::string::npos || where.find("partner") != std::string::npos;
    })) << waiting_in(bench.pid());
    ASSERT_EQ(kill(bench.pid(), SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(bench.wait(status)) << "one SIGTERM did not end the bench";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), bench::exit_interrupted);
}

INSTANTIATE_TEST_SUITE_P(Table, StopsWhileOpening,
                         ::testing::Values(FifoCase{"", "scenario"}, FifoCase{"--vcd", "vcd"}, FifoCase{"--popup", "popup"},
                                           FifoCase{"--bus-trace", "bus_trace"}, FifoCase{"--junit", "junit"}),
                         [](const ::testing::TestParamInfo<FifoCase>& info) { return std::string(info.param.waiting); });

}  // namespace
