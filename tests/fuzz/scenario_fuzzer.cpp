// Fuzzing of the bench's scenario parser: whatever the text, it answers either a scenario
// whose steps all point at lines and chips that exist, or an error on a line of the text,
// with a column on that line and a one-line message; checking the text and reading its steps
// again, as the bench program does, gives the same steps. A scenario that parses is then run
// against the chip, linked in rather than loaded, with every output written to /dev/null,
// whatever its times: each run is bounded by a number of events, not by simulated time, and
// must end with one of the bench's exit statuses.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/circuit/model_library.h"
#include "bench/output/bench_log.h"
#include "bench/scenario/scenario.h"
#include "bench/scenario/scenario_runner.h"
#include "fuzz_check.h"

extern "C" host::ModelInterface* createdsimmodel(void*, void*);
extern "C" void deletedsimmodel(host::ModelInterface*);

namespace {

const char* const target = "scenario parser";

[[noreturn]] void fail(const char* what, long long a = 0, long long b = 0) { fuzz::fail(target, what, a, b); }
void check(bool ok, const char* what, long long a = 0, long long b = 0) { fuzz::check(ok, target, what, a, b); }

// Length of each line as the parser sees it: split at '\n', one '\r' dropped at the end.
std::size_t line_length(const std::string& text, int wanted) {
    std::size_t start = 0;
    for (int line = 1; line < wanted; ++line) {
        start = text.find('\n', start);
        if (start == std::string::npos) fail("error on a line past the end", wanted);
        ++start;
    }
    std::size_t end = text.find('\n', start);
    std::size_t length = (end == std::string::npos ? text.size() : end) - start;
    if (length > 0 && text[start + length - 1] == '\r') --length;
    return length;
}

// Events a run may take: enough to get through a few transactions and waits, few enough that
// every input runs in a moment.
constexpr std::uint64_t events_per_run = 20000;

// The steps that reading the text again gives, round after round, are those that the whole
// parse gives read the same way.
void check_reread(const std::string& text, const std::string& file, const bench::Scenario& whole) {
    bench::Scenario checked;
    bench::ParseError error;
    check(bench::check_scenario(text, file, checked, error), "check_scenario refused what parse_scenario took",
          error.line, error.column);
    check(checked.checks == whole.checks, "the two readings count different checks",
          static_cast<long long>(checked.checks), static_cast<long long>(whole.checks));
    bench::StepReader reader(text, checked);
    bench::StepReader expected_reader(whole);
    bench::Step step;
    bench::Step expected;
    // Enough steps to go through a few rounds of any block; rounds may be many.
    for (int i = 0; i < 4096 && expected_reader.next(expected); ++i) {
        check(reader.next(step), "reading again ended early", expected.line);
        check(step.line == expected.line && step.kind == expected.kind && step.source == expected.source &&
                  step.time == expected.time && step.round == expected.round && step.depth == expected.depth &&
                  step.scheduled == expected.scheduled && step.at == expected.at,
              "reading again gave another step", step.line, expected.line);
        check(expected.kind != bench::StepKind::End, "a reader gave an end step", expected.line);
        check(!expected.scheduled || expected.relative, "a reader gave an absolute at step", expected.line);
    }
    if (!expected_reader.next(expected)) check(!reader.next(step), "reading again gave a step too many", step.line);
}

struct Outcome {
    int status = 0;
    std::uint64_t passed = 0;
    std::uint64_t failed = 0;
};

// One run of the scenario, its sequence read again from the text (reader) or taken from the
// whole parse's steps (none).
Outcome play(const bench::Scenario& scenario, bench::StepReader* reader) {
    static std::FILE* const sink = std::fopen("/dev/null", "wb");
    check(sink != nullptr, "cannot open /dev/null");
    bench::ModelLibrary library;
    library.create = createdsimmodel;
    library.destroy = deletedsimmodel;
    bench::BenchLog log(sink, false, false);
    bench::RunOptions options;
    options.vcd = sink;
    options.popup = sink;
    options.errors = sink;
    options.event_limit = events_per_run;
    options.reader = reader;
    Outcome outcome;
    bench::ScenarioRunner runner(scenario, library, log, options);
    outcome.status = runner.run();
    outcome.passed = runner.passed();
    outcome.failed = runner.failed();
    return outcome;
}

void run(const std::string& text, const std::string& file, const bench::Scenario& whole) {
    bench::Scenario scenario;
    bench::ParseError error;
    check(bench::check_scenario(text, file, scenario, error), "check_scenario refused the text");
    bench::StepReader reader(text, scenario);
    const Outcome outcome = play(scenario, &reader);
    check(outcome.status == bench::exit_passed || outcome.status == bench::exit_failed ||
              outcome.status == bench::exit_usage || outcome.status == bench::exit_halted ||
              outcome.status == bench::exit_model_problem || outcome.status == bench::exit_interrupted,
          "run ended with a status the bench does not have", outcome.status);
    // Repeat blocks taken from the whole parse's steps make the same run as read again.
    bool repeats = false;
    for (const bench::Step& step : whole.steps) repeats = repeats || step.kind == bench::StepKind::Repeat;
    if (!repeats) return;
    const Outcome again = play(whole, nullptr);
    check(again.status == outcome.status && again.passed == outcome.passed && again.failed == outcome.failed,
          "the whole parse's steps ran otherwise than the text read again", again.status, outcome.status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n' ? 1 : 0;

    bench::Scenario scenario;
    bench::ParseError error;
    const std::string file = "fuzz.scn";
    if (!bench::parse_scenario(text, file, scenario, error)) {
        check(error.line >= 1 && static_cast<std::size_t>(error.line) <= lines,
              "error line outside the text", error.line, static_cast<long long>(lines));
        const std::size_t length = line_length(text, error.line);
        check(error.column >= 1 && static_cast<std::size_t>(error.column) <= length + 1,
              "error column outside its line", error.column, static_cast<long long>(length));
        check(!error.message.empty(), "error without a message");
        check(error.message.find('\n') == std::string::npos, "error message of several lines");
        const std::string where = file + ":" + std::to_string(error.line) + ":" +
                                  std::to_string(error.column) + ": ";
        check(bench::describe(error, file).rfind(where, 0) == 0, "description without its place");
        return 0;
    }

    check(!scenario.chips.empty(), "a scenario without a chip");
    for (const bench::ChipLine& chip : scenario.chips) {
        check(!chip.name.empty(), "a chip without a name");
        check(chip.line >= 1 && static_cast<std::size_t>(chip.line) <= lines, "chip line",
              chip.line);
    }
    int previous_line = 0;
    for (const bench::Step& step : scenario.steps) {
        check(step.line > previous_line && static_cast<std::size_t>(step.line) <= lines,
              "step lines out of order", step.line, previous_line);
        previous_line = step.line;
        check(step.chip >= -1 && step.chip < static_cast<int>(scenario.chips.size()),
              "step names no chip", step.chip);
        check(!step.scheduled || step.at >= 0, "step scheduled before time 0", step.at);
        check(step.time >= 0 && step.tolerance >= 0, "negative duration", step.time,
              step.tolerance);
        for (const bench::I2cSegment& segment : step.segments) {
            check(segment.read_count >= 0, "negative read count", segment.read_count);
        }
    }
    check_reread(text, file, scenario);
    run(text, file, scenario);
    return 0;
}
