// Throughput of the bench: plays a scenario as mcp23016-bench does (read, check, load the
// model library, run, write the waveform) with the log silenced, and reports events per
// second, simulated seconds per wall second and peak memory. Each run is a fresh child
// process, so that its peak resident size is its own. Beside it, a plain event loop runs
// the same number of events, as the cost that any event-driven host pays.
//
//   mcp23016-perf-bench [--runs N] [--vcd FILE] [--table FILE] [--label TEXT] SCENARIO
//
// The table line: label, fastest wall s, events, events/s, simulated s per wall s,
// peak KiB, plain loop s, ratio bench / loop.

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/circuit/event_kernel.h"
#include "bench/circuit/model_library.h"
#include "bench/output/bench_log.h"
#include "bench/scenario/scenario.h"
#include "bench/scenario/scenario_runner.h"

namespace {

struct RunResult {
    double wall_s = 0;
    std::uint64_t events = 0;
    std::int64_t end_ps = 0;
    int status = -1;
    long peak_kib = 0;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool read_whole_file(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return true;
}

// One whole run, as the bench's main does it; in the child.
RunResult run_scenario(const char* argv0, const std::string& path, const std::string& vcd_path) {
    RunResult result;
    const auto start = std::chrono::steady_clock::now();
    std::string text;
    if (!read_whole_file(path, text)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return result;
    }
    // Checked whole first, then read again as the run reaches each step, as the bench does.
    bench::Scenario scenario;
    bench::ParseError error;
    if (!bench::check_scenario(text, path, scenario, error)) {
        std::fprintf(stderr, "%s\n", bench::describe(error, path).c_str());
        return result;
    }
    bench::StepReader reader(text, scenario);
    bench::ModelLibrary library;
    std::string problem;
    if (!bench::open_model_library(bench::default_model_path(argv0), library, problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return result;
    }
    std::FILE* log_file = std::fopen("/dev/null", "wb");
    std::FILE* vcd = vcd_path.empty() ? nullptr : std::fopen(vcd_path.c_str(), "wb");
    {
        bench::BenchLog log(log_file, true, false);
        bench::RunOptions options;
        options.vcd = vcd;
        options.reader = &reader;
        bench::ScenarioRunner runner(scenario, library, log, options);
        result.status = runner.run();
        result.events = runner.kernel().events_run();
        result.end_ps = runner.kernel().now();
    }
    if (vcd != nullptr) std::fclose(vcd);
    std::fclose(log_file);
    bench::close_model_library(library);
    result.wall_s = seconds_since(start);
    return result;
}

RunResult run_in_child(const char* argv0, const std::string& path, const std::string& vcd_path) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        RunResult result = run_scenario(argv0, path, vcd_path);
        const ssize_t written = write(pipe_ends[1], &result, sizeof result);
        _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    close(pipe_ends[1]);
    RunResult result;
    const ssize_t got = read(pipe_ends[0], &result, sizeof result);
    close(pipe_ends[0]);
    int wait_status = 0;
    struct rusage usage {};
    wait4(child, &wait_status, 0, &usage);
    if (got != static_cast<ssize_t>(sizeof result) || !WIFEXITED(wait_status) ||
        WEXITSTATUS(wait_status) != 0) {
        return {};
    }
    result.peak_kib = usage.ru_maxrss;  // KiB on Linux
    return result;
}

// The plain loop: a handful of sources, each firing and rescheduling itself through the
// same kernel the bench uses, with nothing else to do.
struct Source final : bench::EventTarget {
    bench::EventKernel* kernel = nullptr;
    bench::SimTime period = 0;
    std::uint64_t left = 0;
    std::uint64_t* fired = nullptr;
    void fire(bench::SimTime time, std::int64_t arg) override {
        ++*fired;
        if (left > 0) {
            --left;
            kernel->schedule(time + period, this, arg);
        }
    }
};

double plain_loop_seconds(std::uint64_t events) {
    constexpr int sources = 8;
    bench::EventKernel kernel;
    std::uint64_t fired = 0;
    Source source[sources];
    // Each source fires events / sources times: once from the start, then re-armed.
    const std::uint64_t each = events / sources;
    for (int i = 0; i < sources; ++i) {
        source[i].kernel = &kernel;
        source[i].period = 500'000 + 97 * i;  // different periods: a real interleaving
        source[i].left = each > 0 ? each - 1 : 0;
        source[i].fired = &fired;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < sources && each > 0; ++i) kernel.schedule(source[i].period, &source[i], i);
    kernel.run(0x7FFFFFFFFFFFFFFF);
    const double seconds = seconds_since(start);
    if (fired != each * sources) std::fprintf(stderr, "plain loop ran %llu events\n",
                                                            static_cast<unsigned long long>(fired));
    return seconds;
}

void usage(const char* argv0) {
    std::fprintf(stderr, "usage: %s [--runs N] [--vcd FILE] [--table FILE] [--label TEXT] SCENARIO\n",
                 argv0);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::string vcd_path;
    std::string table_path;
    std::string label = "run";
    std::string scenario;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--runs" && has_value) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--vcd" && has_value) {
            vcd_path = argv[++i];
        } else if (arg == "--table" && has_value) {
            table_path = argv[++i];
        } else if (arg == "--label" && has_value) {
            label = argv[++i];
        } else if (scenario.empty() && arg.rfind("--", 0) != 0) {
            scenario = arg;
        } else {
            usage(argv[0]);
            return 2;
        }
    }
    if (scenario.empty()) {
        usage(argv[0]);
        return 2;
    }

    std::vector<RunResult> results;
    for (int i = 0; i < runs; ++i) {
        RunResult result = run_in_child(argv[0], scenario, vcd_path);
        if (result.status != 0) {
            std::fprintf(stderr, "%s: the run failed (status %d)\n", scenario.c_str(), result.status);
            return 1;
        }
        if (!results.empty() && (result.events != results[0].events || result.end_ps != results[0].end_ps)) {
            std::fprintf(stderr, "%s: runs differ in events or end time\n", scenario.c_str());
            return 1;
        }
        results.push_back(result);
    }
    double fastest = results[0].wall_s;
    long peak = 0;
    for (const RunResult& r : results) {
        fastest = std::min(fastest, r.wall_s);
        peak = std::max(peak, r.peak_kib);
    }
    const std::uint64_t events = results[0].events;
    const double simulated_s = static_cast<double>(results[0].end_ps) * 1e-12;
    double loop = plain_loop_seconds(events);
    for (int i = 1; i < runs; ++i) loop = std::min(loop, plain_loop_seconds(events));

    const double events_per_s = static_cast<double>(events) / fastest;
    std::printf("%s: %s%s\n", label.c_str(), scenario.c_str(), vcd_path.empty() ? "" : " with VCD");
    std::printf("  wall (fastest of %d)      %.4f s\n", runs, fastest);
    std::printf("  events                    %llu (%.1f million per second)\n",
                static_cast<unsigned long long>(events), events_per_s / 1e6);
    std::printf("  simulated                 %.6f s, %.2f simulated s per wall s\n", simulated_s,
                simulated_s / fastest);
    std::printf("  peak memory               %.1f MiB\n", static_cast<double>(peak) / 1024.0);
    std::printf("  plain loop, same events   %.4f s; bench / loop %.2f\n", loop, fastest / loop);
    if (!table_path.empty()) {
        std::FILE* table = std::fopen(table_path.c_str(), "a");
        if (table != nullptr) {
            std::fprintf(table, "%s\t%.4f\t%llu\t%.0f\t%.3f\t%ld\t%.4f\t%.2f\n", label.c_str(), fastest,
                         static_cast<unsigned long long>(events), events_per_s, simulated_s / fastest,
                         peak, loop, fastest / loop);
            std::fclose(table);
        }
    }
    return 0;
}
