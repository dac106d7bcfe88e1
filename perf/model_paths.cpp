// The model's hot paths against a counting host, each beside its floor (the same host calls
// made from a plain loop) and its entry floor (the same calls made from a function that the
// loop calls, the least any model can cost). Prints the ratios at the end of the run.
//
//   mcp23016-perf-paths [benchmark flags] [--table=FILE]
//       runs the benchmarks; FILE receives one tab-separated line per path:
//       key, title, model ns, floor ns, model/floor, host calls per run, entry ns,
//       model/entry
//   mcp23016-perf-paths --window PATH model|floor|entry COUNT
//       runs the path's body COUNT times inside measured_window(), for callgrind's
//       --toggle-collect=measured_window; nothing else of the program is counted

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hot_paths.h"
#include "support/counting_host.h"

namespace {

using testing_host::CountingHost;
using perf::Floor;
using perf::HotPath;
using perf::SimTime;

// A counting host and a model bound to it, arranged for one path. On the heap, as the host
// holds its models.
struct Rig {
    CountingHost host;
    std::unique_ptr<mcp23016::ExpanderModel> model = std::make_unique<mcp23016::ExpanderModel>();
    Floor floor;

    explicit Rig(HotPath path) {
        perf::arrange(path, host, *model);
        floor = perf::floor_for(*model);
    }
};

constexpr SimTime loop_start = 1'000'000'000;

void report_calls(benchmark::State& state, const CountingHost& host, std::uint64_t before) {
    const auto runs = static_cast<double>(state.iterations());
    state.counters["host_calls"] =
        runs > 0 ? static_cast<double>(host.calls - before) / runs : 0.0;
}

// One side of a path in a loop; the side is a constant, so its dispatch folds away.
template <HotPath path, perf::Side side>
void path_benchmark(benchmark::State& state) {
    Rig rig(path);
    mcp23016::ExpanderModel& model = *rig.model;
    Floor& floor = rig.floor;
    const std::uint64_t before = rig.host.calls;
    SimTime time = loop_start;
    for (auto _ : state) {
        perf::run_side<path>(side, model, floor, time);
        time += perf::path_step;
    }
    report_calls(state, rig.host, before);
}

template <HotPath path>
void register_pair() {
    const std::string key = perf::hot_path_info(path).key;
    using perf::Side;
    benchmark::RegisterBenchmark(("model/" + key).c_str(), path_benchmark<path, Side::Model>);
    benchmark::RegisterBenchmark(("floor/" + key).c_str(), path_benchmark<path, Side::Floor>);
    benchmark::RegisterBenchmark(("entry/" + key).c_str(), path_benchmark<path, Side::Entry>);
}

void register_all() {
    register_pair<HotPath::WrittenByte>();
    register_pair<HotPath::ReadByte>();
    register_pair<HotPath::FallingStrobe>();
    register_pair<HotPath::SampleQuiet>();
    register_pair<HotPath::SampleChange>();
    register_pair<HotPath::ClockEdge>();
    register_pair<HotPath::SilentTrace>();
}

// Shows every run as the console reporter does, keeps the fastest run of each benchmark
// (the one least disturbed by the rest of the machine) and prints the ratios at the end.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::string table_path) : table_path_(std::move(table_path)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) {
                continue;
            }
            const double ns =
                run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
            const std::string name = run.run_name.function_name;
            auto [slot, fresh] = fastest_.try_emplace(name, ns);
            if (!fresh) slot->second = std::min(slot->second, ns);
            const auto calls = run.counters.find("host_calls");
            if (calls != run.counters.end()) host_calls_[name] = calls->second.value;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::FILE* table = table_path_.empty() ? nullptr : std::fopen(table_path_.c_str(), "w");
        std::printf("\n%-22s %10s %10s %7s %11s %10s %7s\n", "hot path", "model ns", "floor ns",
                    "ratio", "host calls", "entry ns", "ratio");
        for (HotPath path : perf::all_hot_paths) {
            const auto info = perf::hot_path_info(path);
            const auto model = fastest_.find(std::string("model/") + info.key);
            const auto floor = fastest_.find(std::string("floor/") + info.key);
            const auto entry = fastest_.find(std::string("entry/") + info.key);
            if (model == fastest_.end() || floor == fastest_.end() || entry == fastest_.end()) {
                continue;
            }
            const double ratio = model->second / floor->second;
            const double entry_ratio = model->second / entry->second;
            const double calls = host_calls_[model->first];
            std::printf("%-22s %10.2f %10.2f %7.3f %11.0f %10.2f %7.3f\n", info.title,
                        model->second, floor->second, ratio, calls, entry->second, entry_ratio);
            if (table != nullptr) {
                std::fprintf(table, "%s\t%s\t%.3f\t%.3f\t%.4f\t%.0f\t%.3f\t%.4f\n", info.key,
                             info.title, model->second, floor->second, ratio, calls,
                             entry->second, entry_ratio);
            }
        }
        if (table != nullptr) std::fclose(table);
        std::fflush(stdout);
    }

private:
    std::string table_path_;
    std::map<std::string, double> fastest_;
    std::map<std::string, double> host_calls_;
};

bool path_by_key(const char* key, HotPath& found) {
    for (HotPath path : perf::all_hot_paths) {
        if (std::strcmp(perf::hot_path_info(path).key, key) == 0) {
            found = path;
            return true;
        }
    }
    return false;
}

}  // namespace

// The only code that callgrind counts in --window mode: COUNT runs of one body and the loop
// around them.
extern "C" __attribute__((noinline)) void measured_window(HotPath path, perf::Side side,
                                                         mcp23016::ExpanderModel* model,
                                                         Floor* floor, long count) {
    SimTime time = loop_start;
    for (long n = 0; n < count; ++n) {
        perf::run_body(path, side, *model, *floor, time);
        time += perf::path_step;
    }
}

namespace {

bool side_by_name(const char* name, perf::Side& side) {
    if (std::strcmp(name, "model") == 0) {
        side = perf::Side::Model;
    } else if (std::strcmp(name, "floor") == 0) {
        side = perf::Side::Floor;
    } else if (std::strcmp(name, "entry") == 0) {
        side = perf::Side::Entry;
    } else {
        return false;
    }
    return true;
}

int run_window(int argc, char** argv) {
    HotPath path{};
    perf::Side side{};
    if (argc != 5 || !path_by_key(argv[2], path) || !side_by_name(argv[3], side)) {
        std::fprintf(stderr, "usage: %s --window PATH model|floor|entry COUNT\n", argv[0]);
        return 2;
    }
    const long count = std::strtol(argv[4], nullptr, 10);
    if (count <= 0) {
        std::fprintf(stderr, "COUNT must be positive\n");
        return 2;
    }
    Rig rig(path);
    const std::uint64_t before = rig.host.calls;
    measured_window(path, side, rig.model.get(), &rig.floor, count);
    std::printf("%s %s runs %ld host calls %llu\n", argv[2], argv[3], count,
                static_cast<unsigned long long>(rig.host.calls - before));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--window") == 0) {
        return run_window(argc, argv);
    }

    // Defaults that the command line can override: several short repetitions, model and
    // floor interleaved at random so that a slow moment of the machine hits both alike.
    std::vector<char*> args{argv[0]};
    std::string table;
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char min_time[] = "--benchmark_min_time=0.05";
    args.push_back(repetitions);
    args.push_back(interleave);
    args.push_back(min_time);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--table=", 8) == 0) {
            table = argv[i] + 8;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    register_all();
    RatioReporter reporter(table);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
