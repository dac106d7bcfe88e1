#include "serve/served_board.h"

#include "bench/output/text_format.h"
#include "bench/output/units.h"
#include "bench/scenario/scenario_lines.h"
#include "bench/scenario/scenario_words.h"
#include "i2cdev/wire_protocol.h"
#include "serve/transfer_request.h"

namespace serve {

namespace {

const char* const bench_source = "bench";

// The bytes read, a line "read from U1 (0x20): 0x12 0x34" for each run of them from one chip.
std::vector<std::string> read_lines(const bench::I2cTransaction& t) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < t.read_levels.size(); ++i) {
        bench::Chip* from = t.read_chips[i];
        if (i == 0 || from != t.read_chips[i - 1]) lines.push_back("read from " + bench::chip_text(*from) + ":");
        lines.back() += " " + bench::byte_text(t.read_levels[i]);
    }
    return lines;
}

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
            return true;
        default:
            return false;
    }
}

// The words that begin the steps ctl runs; "quit" is the server's own.
bool is_client_word(const bench::LineReader& line) {
    for (const char* word : {"set", "expect", "wait", "popup", "note"}) {
        if (line.peek_is(word)) return true;
    }
    return false;
}

const char* const client_steps = "ctl runs set, expect, wait, popup, note and quit steps";

}  // namespace

bool check_board_steps(const bench::Scenario& board, std::string& error) {
    // A served board runs at its clients' pace, which no firmware keeps to.
    if (!board.mcus.empty()) {
        error = board.file + ":" + bench::signed_to_text(board.mcus.front().line) +
                ": a served board holds no MCU; play a scenario with mcu lines with the bench itself";
        return false;
    }
    for (const bench::Step& step : board.steps) {
        if (is_board_step(step)) continue;
        error = board.file + ":" + bench::signed_to_text(step.line) +
                ": a board file holds chip lines, set steps, i2c speed and notes; found \"" + step.source + "\"";
        return false;
    }
    return true;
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
    options.continue_on_break = options.continue_on_break || file.continue_on_break;
    return options;
}

}  // namespace

ServedBoard::ServedBoard(bench::Scenario board, const bench::ModelLibrary& library, bench::BenchLog& log,
                         bench::BoardOptions options, bool wall_clock)
    : file_(std::move(board)), log_(log), board_(file_.chips, file_.file, library, log, board_options(options, file_)),
      steps_(board_, file_.file, true), wall_clock_(wall_clock) {
    steps_.counts.total = file_.checks;
}

bool ServedBoard::open(int& status) {
    // Every step of a client's is an expectation of its own, or none.
    log_.remember_model_lines(true);
    if (!board_.place(status)) return false;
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
    const std::uint64_t failed = steps_.counts.failed;
    if (bench::is_check(step)) ++steps_.counts.total;
    steps_.run(step, board_.now());
    board_.run_until(board_.now());
    return steps_.counts.failed == failed;
}

void ServedBoard::i2c_done(bench::I2cTransaction& t, bench::SimTime time) {
    if (t.abandoned) {
        log_.failure(time, bench_source, "HOLD did not fall again within " + bench::time_text(bench::I2cMaster::hold_timeout) +
                                             "; transaction with " + bench::target_text(t) + " abandoned");
    } else if (!t.acknowledged) {
        log_.line(time, bench_source, "no acknowledge from " + bench::hex_byte(bench::unacknowledged_address(t)));
    }
    for (const std::string& line : read_lines(t)) log_.line(time, bench_source, line);
    board_.write_bus_trace(t);
}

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
    const std::string description = describe_transfer(request);
    bench::I2cTransaction transaction;
    transaction.address = request.address;
    transaction.chip = board_.chip_at(request.address);
    transaction.segments = std::move(request.messages);
    for (bench::I2cSegment& segment : transaction.segments) {
        if (segment.readdressed) segment.chip = board_.chip_at(segment.address);
    }
    board_.run_until(board_.now());
    log_.line(board_.now(), bench_source, description);
    board_.run_transaction(transaction, *this);
    Reply reply;
    if (transaction.abandoned) {
        return reply_with_text(wire::status_failed, "HOLD stayed high; the transaction was abandoned");
    }
    if (!transaction.acknowledged) return reply_with_text(wire::status_nack, "");
    reply.body.push_back(wire::status_ok);
    for (const std::string& levels : transaction.read_levels) {
        // A pin that floats or is driven both ways reads as 1, as on a bus with pull-ups.
        std::uint8_t value = 0;
        for (char c : levels) value = static_cast<std::uint8_t>((value << 1) | (c == '0' ? 0 : 1));
        reply.body.push_back(value);
    }
    return reply;
}

ServedBoard::Reply ServedBoard::step(const std::uint8_t* body, std::size_t size) {
    if (size > wire::max_step_text) return reply_with_text(wire::status_refused, "a step is at most 1024 characters");
    std::string text(reinterpret_cast<const char*>(body), size);
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\0') return reply_with_text(wire::status_refused, "a step is one line");
    }
    if (text == "quit") {
        Reply reply = reply_with_text(wire::status_ok, "");
        reply.quit = true;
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
    if (!split || line.empty() || !bench::parse_step_line(line, file_, parsed)) {
        std::string message = line.empty() && error.message.empty() ? "an empty step" : error.message;
        return reply_with_text(wire::status_refused, "column " + std::to_string(error.column) + ": " + message);
    }
    if (!is_client_step(parsed)) {
        return reply_with_text(wire::status_refused, client_steps);
    }
    parsed.line = 0;
    if (parsed.kind == bench::StepKind::Wait) {
        if (parsed.time > max_wait) return reply_with_text(wire::status_refused, "a wait is at most 60s");
        if (wall_clock_) {
            Reply reply = reply_with_text(wire::status_ok, "");
            reply.wait_until = now() + parsed.time;
            return reply;
        }
    }
    std::string logged;
    log_.copy_to(&logged);
    bool passed = run_step(parsed);
    log_.copy_to(nullptr);
    return reply_with_text(passed ? wire::status_ok : wire::status_expect_failed, logged);
}

}  // namespace serve
