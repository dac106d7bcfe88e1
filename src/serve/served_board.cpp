/*
 * Decodes a client's request by its first byte, runs the transfer or step on the board at its
 * present time, and answers with a status byte followed by text or the bytes read. open has to
 * come first: it places the board and lets fire run the board file's steps. In stepped time a wait
 * moves the board on inside the request. With a wall clock the reply goes back unfinished, with a
 * time or a wait's number in it; catch_up then moves the board and reply_due says when the reply
 * can go out. close ends the run with the counts gathered by the steps.
 */
#include "serve/served_board.h"

#include <algorithm>
#include <chrono>

#include "bench/bus/bus_trace.h"
#include "bench/bus/chip_bus.h"
#include "bench/output/text_format.h"
#include "bench/output/units.h"
#include "bench/scenario/scenario_lines.h"
#include "bench/scenario/scenario_words.h"
#include "serve/transfer_request.h"
#include "wire/wire_protocol.h"

namespace serve {

namespace {

const char* const bench_source = "bench";

// The bytes read, a line "read from U1 (0x20): 0x12 0x34" for each run of them from one chip.
std::vector<std::string> read_lines(const bench::I2cTransaction& t) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < t.read_levels.size(); ++i) {
        bench::Chip* from = t.read_chips[i];
        // read_levels and read_chips run side by side, so bytes from U1, U1, U2 give two lines.
        // The test of i comes first: it guards the look at i - 1 and makes sure that lines.back()
        // exists.
        if (i == 0 || from != t.read_chips[i - 1]) lines.push_back(bench::read_from_text(bench::chip_text(*from)));
        lines.back() += " " + bench::byte_text(t.read_levels[i]);
    }
    return lines;
}

// A scheduled step is refused whatever its kind: fire runs the steps of the file in one instant,
// in their order, so a schedule would be lost.
bool is_board_step(const bench::Step& step) {
    if (step.scheduled) return false;
    switch (step.kind) {
        case bench::StepKind::SetPin:
        case bench::StepKind::SetBus:
        case bench::StepKind::I2cSpeed:
        case bench::StepKind::Note:
            return true;
        default:
            return false;
    }
}

// A kind not listed here is refused, so a new one has to be added before a client can use it.
// WaitSerial and WaitUntil, and Wait with a wall clock, are answered by ServedBoard::step before
// they reach run_step.
bool is_client_step(const bench::Step& step) {
    if (step.scheduled) return false;
    switch (step.kind) {
        case bench::StepKind::SetPin:
        case bench::StepKind::SetBus:
        case bench::StepKind::ExpectLevel:
        case bench::StepKind::ExpectBus:
        case bench::StepKind::ExpectPeriod:
        case bench::StepKind::ExpectLog:
        case bench::StepKind::ExpectBreaks:
        case bench::StepKind::ExpectRegister:
        case bench::StepKind::Wait:
        case bench::StepKind::Popup:
        case bench::StepKind::Note:
        case bench::StepKind::WaitUntil:
        case bench::StepKind::ExpectSerial:
        case bench::StepKind::WaitSerial:
        case bench::StepKind::SendSerial:
            return true;
        default:
            return false;
    }
}

// The words that begin the steps ctl runs; "quit" and "follow" are the server's own.
bool is_client_word(const bench::LineReader& line) {
    // Looks at the first word alone, before the line is parsed, so that a foreign word is answered
    // with the list of ctl's steps. is_client_step still judges the parsed step.
    for (const char* word : {"set", "expect", "wait", "serial", "popup", "note"}) {
        if (line.peek_is(word)) return true;
    }
    return false;
}

const char* const client_steps = "ctl runs set, expect, wait, serial, popup, note, follow and quit steps";

// A client's transaction looks for the bus free again so often while an MCU's holds it:
// about the bus free time a master leaves between a stop and its start at 100 kHz.
constexpr bench::SimTime bus_free_step = 5 * bench::ps_per_us;

}  // namespace

// Has to pass before a ServedBoard is made from the scenario, since fire runs the steps without
// looking at their kinds. error is written only when the answer is false.
bool check_board_steps(const bench::Scenario& board, std::string& error) {
    for (const bench::Step& step : board.steps) {
        if (is_board_step(step)) continue;
        error = board.file + ":" + bench::signed_to_text(step.line) +
                ": a board file holds chip lines, set steps, i2c speed and notes; found \"" + step.source + "\"";
        return false;
    }
    return true;
}

std::string step_log(const std::string& logged) {
    if (logged.size() <= max_step_log) return logged;
    // The last lines, where the step's own check is.
    std::size_t from = logged.size() - max_step_log;
    // The cut may fall inside a line, so it moves on past the next line feed. With 10000 bytes
    // logged it starts at 2000; a line feed at 2050 moves it to 2051. With none left, the tail is
    // empty and the note goes out alone.
    from = logged.find('\n', from);
    from = from == std::string::npos ? logged.size() : from + 1;
    // Counts the line feeds before the cut, the one just passed included, so the line that was cut
    // in two counts as left out.
    const std::size_t left_out = static_cast<std::size_t>(std::count(logged.begin(), logged.begin() + static_cast<std::ptrdiff_t>(from), '\n'));
    return "(" + std::to_string(left_out) + " earlier lines of this step are in the server's log)\n" + logged.substr(from);
}

ServedBoard::Reply reply_with_text(std::uint8_t status, const std::string& text) {
    ServedBoard::Reply reply;
    reply.body.reserve(1 + text.size());
    reply.body.push_back(status);
    for (char c : text) reply.body.push_back(static_cast<std::uint8_t>(c));
    return reply;
}

namespace {

// The board's options, with a break going on where the board file asks for that.
bench::BoardOptions board_options(bench::BoardOptions options, const bench::Scenario& file) {
    // Either side can turn this on and neither can turn it off again.
    options.continue_on_break = options.continue_on_break || file.continue_on_break;
    return options;
}

}  // namespace

// The members are built in the order the class declares them: file_ takes the scenario first, as
// board_ is built from its chips and options, and steps_ and waits_ are then given board_.
ServedBoard::ServedBoard(bench::Scenario board, const bench::ModelLibrary& library, bench::BenchLog& log,
                         bench::BoardOptions options, bool wall_clock)
    : file_(std::move(board)), log_(log), board_(file_.chips, file_.file, library, log, board_options(options, file_)),
      steps_(board_, file_.file, true), waits_(board_, steps_, log), wall_clock_(wall_clock) {
    steps_.counts.total = file_.checks;
    // Serial lines are kept for whichever client expects or waits for one.
    board_.add_mcus(file_.mcus, file_.wires, file_.file, true, this);
    log_.tap_to(&followers_);
}

// The log is only referred to and may live on, so it has to let go of followers_ before that
// member is destroyed.
ServedBoard::~ServedBoard() { log_.tap_to(nullptr); }

std::int64_t ServedBoard::catch_up_period_ns() const {
    constexpr std::int64_t often_ns = 10000000;  // 10 ms
    constexpr std::int64_t seldom_ns = 1000000000;  // 1 s
    // No pause: the last catch_up used up its work time, and the board still has a stretch to run.
    if (behind_) return 0;
    return !file_.mcus.empty() || waits_.any() ? often_ns : seldom_ns;
}

void ServedBoard::catch_up(bench::SimTime time) {
    if (file_.mcus.empty()) {
        board_.run_until(time);
        return;
    }
    // The clock is looked at between slices, so one slow slice can overrun the limit. If the board
    // is 30 ms short and each slice of 1 ms takes 2 ms to simulate, about ten slices run, the
    // board stays 20 ms short and behind_ is set.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(catch_up_work_ms);
    while (board_.now() < time && !stopped() && std::chrono::steady_clock::now() < give_up) {
        board_.run_until(std::min(time, bench::time_after(board_.now(), catch_up_slice)));
    }
    behind_ = board_.now() < time;
}

bool ServedBoard::reply_due(Reply& held, bench::SimTime wall) {
    const bool conditional = held.wait != 0;
    // A condition already decided is answered whatever the clock says; everything else waits for
    // wait_until.
    if (!conditional || !waits_.over(held.wait)) {
        if (wall < held.wait_until) return false;
        catch_up(held.wait_until);
        // catch_up may give up before wait_until. The reply then stays held for a later call,
        // unless the board has stopped or the wait was decided on the way.
        const bool reached = board_.now() >= held.wait_until || stopped();
        if (!reached && !(conditional && waits_.over(held.wait))) return false;
    }
    if (!conditional) return true;
    // Decides a wait still open at its limit and leaves a decided one alone. It has to come before
    // take, which hands over the outcome as it stands and removes the wait.
    waits_.end(held.wait);
    const ServedWaits::Outcome outcome = waits_.take(held.wait);
    held = reply_with_text(outcome.passed ? wire::status_ok : wire::status_expect_failed, outcome.logged);
    return true;
}

void ServedBoard::forget(const Reply& held) {
    if (held.wait != 0) waits_.forget(held.wait);
}

bool ServedBoard::open(int& status) {
    // Every step of a client's is an expectation of its own, or none.
    log_.remember_model_lines(true);
    if (!board_.place(status)) return false;
    // Queues the call of fire for time 0. The run_until(0) below carries it out, so the board
    // file's steps are done when open returns.
    board_.kernel().schedule(0, this, 0);
    board_.schedule_late_starts(nullptr);
    board_.run_until(0);
    return true;
}

// The board file holds only the steps that set the board up (check_board_steps): the chips
// take the ports as these left them for their references.
void ServedBoard::fire(bench::SimTime time, std::int64_t) {
    for (const bench::Step& step : file_.steps) steps_.run(step, time);
    board_.start_chips(time);
}

int ServedBoard::close() {
    int status = bench::exit_passed;
    board_.stopped_early(status);
    return board_.close(status, steps_.counts);
}

bool ServedBoard::run_step(const bench::Step& step) {
    // An expectation sees the pins as they stand at the end of the present instant.
    board_.run_until(board_.now());
    if (step.kind == bench::StepKind::Wait) {
        board_.run_until(bench::time_after(board_.now(), step.time));
        return true;
    }
    // The verdict is read off the count of failures: the step has passed when running it did not
    // raise that count.
    const std::uint64_t failed = steps_.counts.failed;
    if (bench::is_check(step)) ++steps_.counts.total;
    steps_.run(step, board_.now());
    // Events that the step set off at this same instant run now, while step still copies the log,
    // so their lines go into this step's reply.
    board_.run_until(board_.now());
    return steps_.counts.failed == failed;
}

void ServedBoard::i2c_done(bench::I2cTransaction& t, bench::SimTime time) {
    // Abandonment is tested first, so such a transaction is logged as one failure and not as a
    // missing acknowledge too. It is also kept out of the bus trace below.
    if (t.abandoned) {
        log_.failure(time, bench_source, "HOLD did not fall again within " + bench::time_text(bench::I2cMaster::hold_timeout) +
                                             "; transaction with " + bench::target_text(t) + " abandoned");
    } else if (!t.acknowledged) {
        log_.line(time, bench_source, bench::no_acknowledge_text(bench::unacknowledged_address(t)));
    }
    if (!log_.quiet()) {
        for (const std::string& line : read_lines(t)) log_.line(time, bench_source, line);
    }
    if (!t.abandoned) board_.write_bus_trace(t);
}

bool ServedBoard::wait_for_free_bus(std::string& holder) {
    // An MCU that found the bus taken by the last transaction asks again within its bit
    // time: it goes first, as it would after a stop on a real bus, where a program's next
    // transaction never comes at the stop's very instant.
    const bench::SimTime retry = board_.mcu_retry_after(board_.now());
    // A negative retry means that no MCU is about to ask again. The limit below is counted from
    // after this run.
    if (retry >= 0) board_.run_until(retry);
    bench::SimTime since = 0;
    const bench::SimTime give_up = bench::time_after(board_.now(), longest_bus_wait);
    while (const bench::McuPart* mcu = board_.mcu_on_bus(since)) {
        if (board_.now() >= give_up || stopped()) {
            holder = mcu->name() + "'s transaction, going since " + bench::time_text(since);
            return false;
        }
        // Moves the board's time on even with a wall clock, by up to a second in 200000 steps of 5
        // us. If the board gets ahead of the clock, the loop in catch_up has nothing to do until
        // the clock has passed it.
        board_.run_until(bench::time_after(board_.now(), bus_free_step));
    }
    return true;
}

void ServedBoard::serial_line(std::size_t mcu, const std::string& text, bench::SimTime time) {
    serial_tail_.add(mcu, text);
    waits_.serial_line(mcu, text, time);
}

// A status_refused answer, here or from transfer and step, is given before the request has run
// anything on the board. The test for an empty body also keeps size - 1 below from wrapping
// around.
ServedBoard::Reply ServedBoard::handle(const std::uint8_t* body, std::size_t size) {
    if (size == 0) return reply_with_text(wire::status_refused, "an empty request");
    switch (body[0]) {
        case wire::kind_hello:
            if (size != 1) return reply_with_text(wire::status_refused, "a hello carries nothing");
            return reply_with_text(wire::status_ok, "");
        case wire::kind_transfer:
            return transfer(body + 1, size - 1);
        case wire::kind_step:
            return step(body + 1, size - 1);
        default:
            return reply_with_text(wire::status_refused, "unknown request kind " + std::to_string(body[0]));
    }
}

ServedBoard::Reply ServedBoard::transfer(const std::uint8_t* body, std::size_t size) {
    TransferRequest request;
    std::string reason;
    if (!decode_transfer(body, size, request, reason)) return reply_with_text(wire::status_refused, reason);
    // Lets the events still due at this instant run before the bus is looked at.
    board_.run_until(board_.now());
    std::string holder;
    if (!wait_for_free_bus(holder)) {
        const std::string text = "the bus is still held by " + holder + " after " + bench::time_text(longest_bus_wait);
        log_.failure(board_.now(), bench_source, describe_transfer(request) + ": " + text);
        return reply_with_text(wire::status_failed, text);
    }
    // With --quiet only a failure is logged, and the transfer is described only for one.
    if (!log_.quiet()) log_.line(board_.now(), bench_source, describe_transfer(request));
    bench::I2cTransaction transaction;
    transaction.address = request.address;
    transaction.chip = board_.chip_at(request.address);
    // Moves the messages out of the request, so describe_transfer has to be called before this.
    transaction.segments = std::move(request.messages);
    // Chips are looked up for the readdressed segments too, and before the transaction runs.
    for (bench::I2cSegment& segment : transaction.segments) {
        if (segment.readdressed) segment.chip = board_.chip_at(segment.address);
    }
    board_.run_transaction(transaction, *this);
    Reply reply;
    if (transaction.abandoned) {
        return reply_with_text(wire::status_failed, "HOLD stayed high; the transaction was abandoned");
    }
    if (!transaction.acknowledged) return reply_with_text(wire::status_nack, "");
    reply.body.push_back(wire::status_ok);
    // One byte for each entry of read_levels, in the order read; a transfer that reads nothing is
    // answered with the status alone.
    for (const std::string& levels : transaction.read_levels) reply.body.push_back(bench::levels_byte(levels));
    return reply;
}

ServedBoard::Reply ServedBoard::step(const std::uint8_t* body, std::size_t size) {
    if (size > wire::max_step_text) return reply_with_text(wire::status_refused, "a step is at most 1024 characters");
    std::string text(reinterpret_cast<const char*>(body), size);
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\0') return reply_with_text(wire::status_refused, "a step is one line");
    }
    // Compared as a whole: "quit now" goes on to the word check below and is refused.
    if (text == "quit") {
        Reply reply = reply_with_text(wire::status_ok, "");
        reply.quit = true;
        return reply;
    }
    if (text == "follow") {
        // The body stays empty: unlike quit, follow is answered by its flag alone, without a
        // status byte.
        Reply reply;
        reply.follow = true;
        return reply;
    }
    bench::ParseError error;
    bench::LineReader line(file_, error);
    bench::Step parsed;
    const bool split = line.split(text, 1);
    if (split && !line.empty() && !is_client_word(line)) {
        // Whatever else the word may begin in a scenario, ctl does not take it.
        return reply_with_text(wire::status_refused, "column " + std::to_string(line.column_here()) + ": " + client_steps +
                                                         ", found " + line.found_here());
    }
    // A line that could not be split, an empty one and one that does not parse share this answer.
    // parse_step_line is reached only by a split line with words in it.
    if (!split || line.empty() || !bench::parse_step_line(line, file_, parsed)) {
        std::string message = line.empty() && error.message.empty() ? "an empty step" : error.message;
        return reply_with_text(wire::status_refused, "column " + std::to_string(error.column) + ": " + message);
    }
    if (!is_client_step(parsed)) {
        return reply_with_text(wire::status_refused, client_steps);
    }
    parsed.line = 0;
    if (parsed.kind == bench::StepKind::WaitSerial || parsed.kind == bench::StepKind::WaitUntil) {
        if (parsed.time > max_wait) return reply_with_text(wire::status_refused, "a wait is at most 60s");
        return conditional_wait(parsed);
    }
    if (parsed.kind == bench::StepKind::Wait) {
        if (parsed.time > max_wait) return reply_with_text(wire::status_refused, "a wait is at most 60s");
        if (wall_clock_) {
            Reply reply = reply_with_text(wire::status_ok, "");
            // With the board at 3 s, "wait 2s" is held until 5 s. In stepped time the step goes on
            // to run_step, which moves the board there at once.
            reply.wait_until = now() + parsed.time;
            return reply;
        }
    }
    std::string logged;
    // The log writes into a local string from here, so the copy has to be ended before the
    // function returns.
    log_.copy_to(&logged);
    bool passed = run_step(parsed);
    log_.copy_to(nullptr);
    return reply_with_text(passed ? wire::status_ok : wire::status_expect_failed, step_log(logged));
}

ServedBoard::Reply ServedBoard::conditional_wait(const bench::Step& step) {
    board_.run_until(board_.now());
    ++steps_.counts.total;
    std::string logged;
    log_.copy_to(&logged);
    // The wait may be over already, if a kept serial line or the board's present state meets it.
    // The loop below is then skipped.
    const std::uint64_t wait = waits_.start(step);
    if (!wall_clock_) {
        // Time moves on with the wait, and ends where it is over.
        waits_.halt_when_over(true);
        // A decided wait halts the kernel, so the loop asks after each return whether this one is
        // over.
        while (!waits_.over(wait) && !stopped() && !board_.kernel().run(waits_.limit(wait))) {
        }
        waits_.halt_when_over(false);
        // Settles a wait that the loop left open, as when the board stops, so a held reply is made
        // only with a wall clock.
        waits_.end(wait);
    }
    log_.copy_to(nullptr);
    if (!waits_.over(wait)) {
        Reply reply;
        reply.wait_until = waits_.limit(wait);
        reply.wait = wait;
        return reply;
    }
    // The text comes from logged and not from the outcome: it also has what the board logged while
    // time moved on, and decide adds the check's own line to it.
    const bool passed = waits_.take(wait).passed;
    return reply_with_text(passed ? wire::status_ok : wire::status_expect_failed, step_log(logged));
}

}  // namespace serve
