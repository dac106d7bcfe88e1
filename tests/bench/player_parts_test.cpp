// The player's waits on a board of their own, where a test sets when each change comes
// within an instant, for what no scenario shows: a "wait until" whose pins change more than
// once in one instant, in its own instant or in that of its limit, after the limit's event;
// "wait serial" steps whose line came before the wait began (before it or in its instant),
// from the other MCU, or was taken by the wait before.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/board/board.h"
#include "bench/board/mcu_kinds.h"
#include "bench/circuit/model_library.h"
#include "bench/output/bench_log.h"
#include "bench/output/check_record.h"
#include "bench/scenario/board_steps.h"
#include "bench/scenario/end_of_instant.h"
#include "bench/scenario/scenario.h"
#include "bench/scenario/sequence_driver.h"
#include "bench/scenario/serial_wait.h"
#include "bench/scenario/until_wait.h"

extern "C" host::ModelInterface* createdsimmodel(void*, void*);
extern "C" void deletedsimmodel(host::ModelInterface*);

namespace {

using bench::SimTime;

constexpr SimTime ms = 1000000000;

std::FILE* sink() {
    static std::FILE* const file = std::fopen("/dev/null", "wb");
    return file;
}

// Calls made at chosen times, each after the events already queued for its time.
class Calls final : public bench::EventTarget {
public:
    explicit Calls(bench::EventKernel& kernel) : kernel_(kernel) {}
    void at(SimTime time, std::function<void(SimTime)> call) {
        calls_.push_back(std::move(call));
        kernel_.schedule(time, this, static_cast<std::int64_t>(calls_.size() - 1));
    }
    void fire(SimTime time, std::int64_t arg) override { calls_[static_cast<std::size_t>(arg)](time); }

private:
    bench::EventKernel& kernel_;
    std::deque<std::function<void(SimTime)>> calls_;  // a call may add more
};

// The runner's side, as the waits reach it: when the sequence would go on, and then.
struct Driver final : bench::SequenceDriver {
    bool run_step(const bench::Step&, SimTime) override { return true; }
    void go_on(SimTime time) override { went_on(time); }
    void go_on_after_queued(SimTime time) override { went_on(time); }
    void at_step_done(SimTime) override {}
    void transaction_done(const bench::Step&, SimTime) override {}
    void scenario_error(const bench::Step&, SimTime, const std::string& text) override { errors.push_back(text); }

    void went_on(SimTime time) {
        goes_on.push_back(time);
        if (then) then(time);
    }

    std::vector<SimTime> goes_on;
    std::vector<std::string> errors;
    std::function<void(SimTime)> then;
};

// An MCU whose serial lines the test writes; these tests wire none of its pins.
class SerialMcu final : public bench::McuPart {
public:
    SerialMcu(std::string name, bench::McuBoard& board) : name_(std::move(name)), board_(board) {}
    const std::string& name() const override { return name_; }
    bench::BenchPin& pin(bench::McuPinName) override { std::abort(); }
    void start() override {}
    void send_serial(const std::string&, SimTime) override {}
    bool holds_bus(SimTime&) const override { return false; }
    SimTime stands_at() const override { return 0; }
    void retry_bus(SimTime) override {}
    void end_of_run(SimTime) override {}
    void write_line(const std::string& text) { board_.serial_line(*this, text); }

private:
    std::string name_;
    bench::McuBoard& board_;
};

std::vector<SerialMcu*>& made_mcus() {
    static std::vector<SerialMcu*> mcus;
    return mcus;
}

std::unique_ptr<bench::McuPart> make_serial_mcu(const bench::McuLine& line, bench::McuBoard& board, std::string&) {
    auto mcu = std::make_unique<SerialMcu>(line.name, board);
    made_mcus().push_back(mcu.get());
    return mcu;
}

// One chip U1 at 0x20 and the MCUs M1 and M2, placed, with the steps of text parsed; the
// checks go into records.
struct PlayerBoard {
    explicit PlayerBoard(const std::string& text) {
        bench::ParseError error;
        if (!bench::parse_scenario("chip U1 address 0x20\n" + text, "parts.scn", scenario, error)) {
            ADD_FAILURE() << error.line << ": " << error.message;
        }
        for (const char* name : {"M1", "M2"}) {
            bench::McuLine& line = mcu_lines.emplace_back();
            line.name = name;
            line.kind = bench::find_mcu_kind("atmega328p");
        }
        library.create = createdsimmodel;
        library.destroy = deletedsimmodel;
        bench::BoardOptions options;
        options.vcd = sink();
        options.popup = sink();
        options.errors = sink();
        options.make_mcu = make_serial_mcu;
        made_mcus().clear();
        board = std::make_unique<bench::Board>(scenario.chips, scenario.file, library, log, options);
        steps = std::make_unique<bench::BoardSteps>(*board, scenario.file, false);
        steps->records = &records;
        end_of_instant = std::make_unique<bench::EndOfInstant>(board->kernel());
        calls = std::make_unique<Calls>(board->kernel());
    }

    bool place(bench::SerialListener* listener) {
        board->add_mcus(mcu_lines, wire_lines, scenario.file, true, listener);
        int status = 0;
        return board->place(status);
    }

    void set(const char* pin, bool high, SimTime time) {
        board->chip(0).pins.pin_named(pin)->set_external(high ? bench::Drive::High : bench::Drive::Low, time);
    }

    bench::Scenario scenario;
    std::vector<bench::McuLine> mcu_lines;
    std::vector<bench::WireLine> wire_lines;
    bench::ModelLibrary library;
    bench::BenchLog log{sink(), false, false};
    std::unique_ptr<bench::Board> board;
    std::vector<bench::CheckRecord> records;
    std::unique_ptr<bench::BoardSteps> steps;
    std::unique_ptr<bench::EndOfInstant> end_of_instant;
    std::unique_ptr<Calls> calls;
    Driver driver;
};

struct PinChange {
    SimTime time;
    const char* pin;
    bool high;
};

struct UntilCase {
    const char* name;
    const char* wait;  // begun at 1 ms, its pins low from 0
    // Each made after the wait began, so that one at the wait's own instant or its limit's
    // comes after the wait's event there.
    std::vector<PinChange> changes;
    bool passed;
    SimTime ended;
};

void PrintTo(const UntilCase& c, std::ostream* out) { *out << c.name; }

class UntilWaitAtOneInstant : public testing::TestWithParam<UntilCase> {};

TEST_P(UntilWaitAtOneInstant, SeesThePinsAsTheInstantLeavesThem) {
    const UntilCase& c = GetParam();
    PlayerBoard bench(c.wait);
    ASSERT_EQ(bench.scenario.steps.size(), 1u);
    ASSERT_TRUE(bench.place(nullptr));
    bench::UntilWait wait(*bench.board, *bench.steps, *bench.end_of_instant, bench.driver);
    bench.calls->at(0, [&](SimTime t) {
        bench.set("GP0.0", false, t);
        bench.set("GP0.1", false, t);
    });
    bench.calls->at(1 * ms, [&](SimTime t) {
        EXPECT_FALSE(wait.start(bench.scenario.steps[0], t));
        for (const PinChange& change : c.changes) {
            bench.calls->at(change.time, [&bench, change](SimTime when) { bench.set(change.pin, change.high, when); });
        }
    });
    bench.board->run_until(100 * ms);

    ASSERT_EQ(bench.records.size(), 1u);
    EXPECT_EQ(bench.records[0].passed, c.passed) << bench.records[0].failure;
    EXPECT_EQ(bench.records[0].started, 1 * ms);
    EXPECT_EQ(bench.records[0].ended, c.ended);
    EXPECT_EQ(bench.driver.goes_on, std::vector<SimTime>{c.ended});
    EXPECT_TRUE(bench.driver.errors.empty());
}

const char* const level_wait = "wait until U1.GP0.0 high within 10ms";

INSTANTIATE_TEST_SUITE_P(
    Cases, UntilWaitAtOneInstant,
    testing::Values(
        UntilCase{"RisesInTheWaitsOwnInstant", level_wait, {{1 * ms, "GP0.0", true}}, true, 1 * ms},
        UntilCase{"RisesAndFallsInOneInstant", level_wait, {{3 * ms, "GP0.0", true}, {3 * ms, "GP0.0", false}}, false,
                  11 * ms},
        UntilCase{"FallsAndRisesAgainInOneInstant", level_wait,
                  {{3 * ms, "GP0.0", true}, {3 * ms, "GP0.0", false}, {3 * ms, "GP0.0", true}}, true, 3 * ms},
        UntilCase{"RisesAtTheLimitAfterItsEvent", level_wait, {{11 * ms, "GP0.0", true}}, true, 11 * ms},
        UntilCase{"RisesJustAfterTheLimit", level_wait, {{11 * ms + 1, "GP0.0", true}}, false, 11 * ms},
        UntilCase{"BusBitsInOneInstant", "wait until U1.GP0 0b??????11 within 10ms",
                  {{3 * ms, "GP0.1", true}, {3 * ms, "GP0.0", true}}, true, 3 * ms},
        UntilCase{"BusBitGoneAgainInTheInstant", "wait until U1.GP0 0b??????11 within 10ms",
                  {{3 * ms, "GP0.0", true}, {3 * ms, "GP0.1", true}, {3 * ms, "GP0.0", false}}, false, 11 * ms}),
    [](const testing::TestParamInfo<UntilCase>& info) { return std::string(info.param.name); });

struct SerialLine {
    SimTime time;
    std::size_t mcu;
    const char* text;
    bool after_wait;  // made after the first wait began, so that one at its instant comes after it
};

struct SerialWaitOutcome {
    bool passed;
    SimTime started;
    SimTime ended;
};

struct SerialCase {
    const char* name;
    // The texts of wait serial steps of M1 within 10 ms, the first begun at 5 ms, each next one
    // as the one before is over.
    std::vector<const char*> waits;
    std::vector<SerialLine> lines;
    std::vector<SerialWaitOutcome> outcomes;
};

void PrintTo(const SerialCase& c, std::ostream* out) { *out << c.name; }

class SerialWaitLines : public testing::TestWithParam<SerialCase> {};

TEST_P(SerialWaitLines, EndsOnTheFirstLineOfItsMcuSinceTheLastWait) {
    const SerialCase& c = GetParam();
    PlayerBoard bench("");
    // Made here: the scenario has no mcu lines, whose firmware the parser would read.
    std::vector<bench::Step> steps;
    for (const char* wait : c.waits) {
        bench::Step& step = steps.emplace_back();
        step.kind = bench::StepKind::WaitSerial;
        step.mcu = 0;
        step.text = wait;
        step.time = 10 * ms;
        step.line = static_cast<int>(steps.size());
    }
    bench::SerialWait wait(*bench.board, *bench.steps, bench.driver);
    ASSERT_TRUE(bench.place(&wait));
    ASSERT_EQ(made_mcus().size(), 2u);
    std::size_t begun = 0;
    bench.driver.then = [&](SimTime t) {
        // As the runner goes on: behind what is queued for the instant.
        if (begun < steps.size()) bench.calls->at(t, [&](SimTime when) { EXPECT_FALSE(wait.start(steps[begun++], when)); });
    };
    for (const SerialLine& line : c.lines) {
        auto write = [line](SimTime) { made_mcus()[line.mcu]->write_line(line.text); };
        if (!line.after_wait) bench.calls->at(line.time, write);
    }
    bench.calls->at(5 * ms, [&](SimTime t) {
        EXPECT_FALSE(wait.start(steps[begun++], t));
        for (const SerialLine& line : c.lines) {
            auto write = [line](SimTime) { made_mcus()[line.mcu]->write_line(line.text); };
            if (line.after_wait) bench.calls->at(line.time, write);
        }
    });
    bench.board->run_until(200 * ms);

    ASSERT_EQ(bench.records.size(), c.outcomes.size());
    for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
        EXPECT_EQ(bench.records[i].passed, c.outcomes[i].passed) << i << ": " << bench.records[i].failure;
        EXPECT_EQ(bench.records[i].started, c.outcomes[i].started) << i;
        EXPECT_EQ(bench.records[i].ended, c.outcomes[i].ended) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialWaitLines,
    testing::Values(
        SerialCase{"LineBeforeTheWait", {"ready"}, {{2 * ms, 0, "ready", false}}, {{true, 5 * ms, 5 * ms}}},
        SerialCase{"LineEarlierInTheWaitsInstant", {"ready"}, {{5 * ms, 0, "ready", false}}, {{true, 5 * ms, 5 * ms}}},
        SerialCase{"LineLaterInTheWaitsInstant", {"ready"}, {{5 * ms, 0, "ready", true}}, {{true, 5 * ms, 5 * ms}}},
        SerialCase{"LineOfTheOtherMcu", {"ready"}, {{6 * ms, 1, "ready", true}}, {{false, 5 * ms, 15 * ms}}},
        SerialCase{"LineThatTheWaitBeforeTook", {"ready", "ready"}, {{2 * ms, 0, "ready", false}},
                   {{true, 5 * ms, 5 * ms}, {false, 5 * ms, 15 * ms}}},
        SerialCase{"TwoLinesBeforeTwoWaits", {"ready", "ready"},
                   {{2 * ms, 0, "ready", false}, {3 * ms, 0, "ready", false}},
                   {{true, 5 * ms, 5 * ms}, {true, 5 * ms, 5 * ms}}}),
    [](const testing::TestParamInfo<SerialCase>& info) { return std::string(info.param.name); });

}  // namespace
