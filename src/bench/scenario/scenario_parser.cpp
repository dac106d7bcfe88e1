#include "bench/scenario/scenario.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "bench/output/text_format.h"
#include "bench/output/units.h"
#include "bench/scenario/scenario_lines.h"

namespace bench {

namespace {

// Editors may write one at the start of a file; it is no part of the first line.
constexpr char byte_order_mark[] = "\xEF\xBB\xBF";

std::size_t first_line_start(const std::string& text) { return text.rfind(byte_order_mark, 0) == 0 ? 3 : 0; }

// The line that starts at start, without its '\n' and one '\r' before it; moves start to the
// next line, or past the end after the last.
std::string_view take_line(const std::string& text, std::size_t& start) {
    std::size_t end = text.find('\n', start);
    std::string_view one = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
    start = end == std::string::npos ? text.size() + 1 : end + 1;
    return one;
}

// A repeat block being checked: what its rounds multiply, and what its first round has
// taken of time so far.
struct OpenBlock {
    int line = 0;
    std::int64_t rounds = 0;
    std::uint64_t multiplier = 1;  // the rounds of this block and of those around it
    SimTime earliest_at_start = 0;
    // The waits of one round, the blocks inside counted whole: a round takes at least so long.
    SimTime waits = 0;
};

// The earliest time the sequence can have reached, kept as the lines are checked: waits add
// up, a run moves it on, a repeat block's rounds take its waits so many times over.
class EarliestTime {
public:
    explicit EarliestTime(LineReader& line) : line_(line) {}

    bool wait(const Step& step) {
        if (time_after(earliest_, step.time) >= time_range_end) {
            return line_.fail(step.column, "expected waits that end before 9,000,000 s; this one ends at " +
                                               time_text(earliest_) + " + " + time_text(step.time) + " or later");
        }
        earliest_ += step.time;
        if (!blocks_.empty()) blocks_.back().waits = time_after(blocks_.back().waits, step.time);
        return true;
    }
    void run(const Step& step) {
        if (step.time > earliest_) earliest_ = step.time;
    }
    bool open(const Step& step) {
        OpenBlock block;
        block.line = step.line;
        block.rounds = step.count;
        block.multiplier = (blocks_.empty() ? 1 : blocks_.back().multiplier) * static_cast<std::uint64_t>(step.count);
        if (block.multiplier > static_cast<std::uint64_t>(max_rounds)) {
            return line_.fail(step.column, "expected at most 1000000000 rounds in all, found " +
                                               signed_to_text(static_cast<std::int64_t>(block.multiplier)) +
                                               " with the repeat blocks around this one");
        }
        block.earliest_at_start = earliest_;
        blocks_.push_back(block);
        return true;
    }
    bool close(const Step& step) {
        const OpenBlock block = blocks_.back();
        blocks_.pop_back();
        // Every round takes at least its waits; the first also ends no earlier than it did.
        const SimTime all_rounds = block.waits > 0 && block.rounds > (time_range_end - 1) / block.waits
                                       ? time_range_end
                                       : block.waits * block.rounds;
        const SimTime end = time_after(block.earliest_at_start, all_rounds);
        if (end >= time_range_end) {
            return line_.fail(step.column, "expected waits that end before 9,000,000 s; the " +
                                               signed_to_text(block.rounds) + " rounds of the repeat of line " +
                                               signed_to_text(block.line) + " end at " + time_text(block.earliest_at_start) +
                                               " + " + signed_to_text(block.rounds) + " x " + time_text(block.waits) +
                                               " or later");
        }
        if (end > earliest_) earliest_ = end;
        if (!blocks_.empty()) blocks_.back().waits = time_after(blocks_.back().waits, all_rounds);
        return true;
    }
    bool inside() const { return !blocks_.empty(); }
    const OpenBlock& innermost() const { return blocks_.back(); }
    std::uint64_t multiplier() const { return blocks_.empty() ? 1 : blocks_.back().multiplier; }

private:
    LineReader& line_;
    SimTime earliest_ = 0;
    std::vector<OpenBlock> blocks_;
};

// Where a step stands in the blocks around it: an "at" step inside a block runs in each of
// its rounds, so its time counts from the round's start; "end" closes the innermost block.
bool check_nesting(LineReader& line, const Step& step, EarliestTime& earliest) {
    if (step.scheduled && earliest.inside() && !step.relative) {
        return line.fail(step.column, "expected \"at +TIME\" inside repeat: an at step there runs in every round, "
                                      "TIME after the round's start (the repeat of line " +
                                          signed_to_text(earliest.innermost().line) + ")");
    }
    if (step.scheduled && !earliest.inside() && step.relative) {
        return line.fail(step.column, "expected a time without +: \"at +TIME\" counts from the start of a round, "
                                      "and only steps inside repeat have rounds");
    }
    if (step.kind == StepKind::End && !earliest.inside()) {
        return line.fail(step.column, "expected a step: end closes a repeat block, and none is open here");
    }
    return true;
}

// Whether the step lets simulated time pass: an MCU runs only as time does.
bool lets_time_pass(const Step& step) {
    if (step.scheduled) return step.at > 0;
    switch (step.kind) {
        case StepKind::Wait:
        case StepKind::RunUntil:
            return step.time > 0;
        case StepKind::WaitUntil:
        case StepKind::WaitSerial:
        case StepKind::I2c:
        case StepKind::Raw:
            return true;
        default:
            return false;
    }
}

// Every field of the step back to its default, copied from a step that has its defaults, so
// that the step's strings and lists keep their room for the step read into it next.
void clear_keeping_room(Step& step) {
    static const Step blank;
    step = blank;
}

// Keeps a plain write of the sequence in a few bytes, if it is one and there is room.
void keep_if_plain_write(const LineReader& line, std::string_view one, std::size_t line_start, std::size_t next,
                         std::size_t source_start, const Step& step, Scenario& scenario) {
    if (step.kind != StepKind::I2c || step.scheduled || step.continues || step.leaves_open || step.expect_nack ||
        step.segments.size() != 1 || scenario.checked_writes.size() >= max_checked_writes) {
        return;
    }
    const I2cSegment& segment = step.segments[0];
    if (segment.read || segment.readdressed || segment.bytes.size() > CheckedWrite::max_bytes) return;
    std::size_t length = 0;
    if (!line.source_is_text(one, source_start, length) || length > 0xFFFF) return;
    CheckedWrite write;
    write.start = line_start;
    write.next = next;
    write.source_begin = line_start + static_cast<std::size_t>(step.column - 1);
    write.line = step.line;
    write.chip = step.chip;
    write.source_length = static_cast<std::uint16_t>(length);
    write.address = step.address;
    write.count = static_cast<std::uint8_t>(segment.bytes.size());
    for (std::size_t i = 0; i < segment.bytes.size(); ++i) write.bytes[i] = segment.bytes[i];
    scenario.checked_writes.push_back(write);
}

// Every line checked; with keep_sequence, every step kept, else only the scheduled ones
// outside repeat blocks and the first plain writes in a few bytes.
bool parse_lines(const std::string& text, const std::string& file, Scenario& scenario, ParseError& error,
                 bool keep_sequence) {
    scenario = Scenario{};
    scenario.file = file;
    LineReader line(scenario, error);
    int line_number = 0;
    EarliestTime earliest(line);
    // Whether a step came before, kept or not: the chips are placed before the first one.
    bool stepped = false;
    // The step of a line that the check does not keep, read into line after line.
    Step checked;
    // Where the steps of each open repeat block begin, outermost first.
    std::vector<std::size_t> block_starts;
    std::size_t start = first_line_start(text);
    while (start <= text.size()) {
        const std::size_t line_start = start;
        const std::string_view one = take_line(text, start);
        ++line_number;
        if (!line.split(one, line_number)) return false;
        if (line.empty()) continue;
        if (line.peek_is("chip")) {
            if (stepped) {
                return line.fail(line.peek().column,
                                 "expected a step: chips are placed before the first step, so move this chip line above it");
            }
            if (!parse_chip_line(line, scenario)) return false;
        } else if (line.peek_is("mcu") || line.peek_is("wire")) {
            if (stepped) {
                return line.fail(line.peek().column, "expected a step: MCUs and wires are placed before the first step, so move this line above it");
            }
            if (!(line.peek_is("mcu") ? parse_mcu_line(line, scenario) : parse_wire_line(line, scenario))) return false;
        } else if (line.peek_is("option")) {
            if (!parse_option_line(line, scenario)) return false;
        } else {
            // The whole parse reads each step where it keeps it.
            Step& step = keep_sequence ? scenario.steps.emplace_back() : checked;
            if (!keep_sequence) clear_keeping_room(step);
            stepped = true;
            std::size_t source_start = 0;
            if (!read_step_line(line, scenario, step, source_start)) return false;
            if (!check_nesting(line, step, earliest)) return false;
            if (is_check(step)) scenario.checks += earliest.multiplier();
            if (lets_time_pass(step)) scenario.time_passes = true;
            // Where a step is read again: its line, or its index among the kept steps.
            const std::size_t place = keep_sequence ? scenario.steps.size() - 1 : line_start;
            if (step.scheduled && step.relative) {
                scenario.round_steps.push_back(RoundStepPlace{block_starts.back(), place, step.line});
            }
            if (!step.scheduled && step.kind == StepKind::Repeat) block_starts.push_back(keep_sequence ? place + 1 : start);
            if (!step.scheduled && step.kind == StepKind::End) block_starts.pop_back();
            if (!step.scheduled) {
                if (step.kind == StepKind::Wait && !earliest.wait(step)) return false;
                if (step.kind == StepKind::RunUntil) earliest.run(step);
                if (step.kind == StepKind::Repeat && !earliest.open(step)) return false;
                if (step.kind == StepKind::End && !earliest.close(step)) return false;
            }
            if (keep_sequence) {
                line.source_from(source_start, step.source);
            } else if (step.scheduled && !step.relative) {
                line.source_from(source_start, step.source);
                scenario.steps.push_back(step);
            } else {
                keep_if_plain_write(line, one, line_start, start, source_start, step, scenario);
            }
        }
    }
    if (earliest.inside()) {
        error.line = earliest.innermost().line;
        error.column = 1;
        error.message = "expected an end for this repeat before the end of the file";
        return false;
    }
    // A block's own at steps together, each block's in file order.
    std::stable_sort(scenario.round_steps.begin(), scenario.round_steps.end(),
                     [](const RoundStepPlace& a, const RoundStepPlace& b) { return a.block < b.block; });
    if (scenario.chips.empty() && scenario.mcus.empty()) {
        error.line = 1;
        error.column = 1;
        error.message = "expected at least one chip, placed with a line such as: chip U1 address 0x20";
        return false;
    }
    return true;
}

}  // namespace

bool parse_scenario(const std::string& text, const std::string& file, Scenario& scenario, ParseError& error) {
    return parse_lines(text, file, scenario, error, true);
}

bool check_scenario(const std::string& text, const std::string& file, Scenario& scenario, ParseError& error) {
    return parse_lines(text, file, scenario, error, false);
}

namespace {

// The step of a checked write, as parse_step_line makes it from the write's line.
void read_checked_write(const CheckedWrite& write, const std::string& text, Step& step) {
    clear_keeping_room(step);
    step.kind = StepKind::I2c;
    step.line = write.line;
    step.column = static_cast<int>(write.source_begin - write.start) + 1;
    step.chip = write.chip;
    step.address = write.address;
    step.segments.emplace_back();
    step.segments.back().bytes.assign(write.bytes, write.bytes + write.count);
    step.source.assign(text, write.source_begin, write.source_length);
}

}  // namespace

StepReader::StepReader(const std::string& text, const Scenario& scenario)
    : text_(&text), checked_writes_(&scenario.checked_writes), round_steps_(&scenario.round_steps),
      line_(std::make_unique<LineReader>(chips_, error_)) {
    place_.start = first_line_start(text);
    chips_.file = scenario.file;
    chips_.chips = scenario.chips;
    chips_.mcus = scenario.mcus;
}

StepReader::StepReader(const Scenario& scenario)
    : steps_(&scenario.steps), round_steps_(&scenario.round_steps), line_(std::make_unique<LineReader>(chips_, error_)) {}

StepReader::~StepReader() = default;

bool StepReader::next_written(Step& step) {
    if (steps_ != nullptr) {
        if (place_.start >= steps_->size()) return false;
        step = (*steps_)[place_.start++];
        return true;
    }
    LineReader& line = *line_;
    while (place_.start <= text_->size()) {
        if (next_checked_ < checked_writes_->size() && (*checked_writes_)[next_checked_].start == place_.start) {
            const CheckedWrite& write = (*checked_writes_)[next_checked_++];
            place_.start = write.next;
            place_.line = write.line;
            read_checked_write(write, *text_, step);
            return true;
        }
        const std::string_view one = take_line(*text_, place_.start);
        ++place_.line;
        // The text was checked whole before: each line reads as it did then.
        if (!line.split(one, place_.line) || line.empty() || line.peek_is("chip") || line.peek_is("option") ||
            line.peek_is("mcu") || line.peek_is("wire")) {
            continue;
        }
        clear_keeping_room(step);
        if (!parse_step_line(line, chips_, step)) continue;
        return true;
    }
    return false;
}

void StepReader::move_to(const Place& place) {
    place_ = place;
    if (checked_writes_ == nullptr) return;
    const auto first = std::lower_bound(checked_writes_->begin(), checked_writes_->end(), place.start,
                                        [](const CheckedWrite& write, std::size_t start) { return write.start < start; });
    next_checked_ = static_cast<std::size_t>(first - checked_writes_->begin());
}

void StepReader::label(Step& step) const {
    if (blocks_.empty()) step.round = RoundPath();
    else step.round = blocks_.back().path;
    step.depth = static_cast<int>(blocks_.size());
}

void StepReader::begin_round(Step& step) {
    Block& block = blocks_.back();
    block.path = RoundPath(blocks_.size() > 1 ? blocks_[blocks_.size() - 2].path : RoundPath(), block.round, block.rounds);
    clear_keeping_room(step);
    step.kind = StepKind::Repeat;
    step.line = block.line;
    step.column = 1;
    step.count = block.rounds;
    step.source = "repeat " + signed_to_text(block.rounds);
    label(step);
    // The round's own at steps, which the check found, come next.
    const auto first = std::lower_bound(round_steps_->begin(), round_steps_->end(), block.first.start,
                                        [](const RoundStepPlace& at, std::size_t start) { return at.block < start; });
    const auto last = std::upper_bound(first, round_steps_->end(), block.first.start,
                                       [](std::size_t start, const RoundStepPlace& at) { return start < at.block; });
    next_round_step_ = static_cast<std::size_t>(first - round_steps_->begin());
    round_steps_end_ = static_cast<std::size_t>(last - round_steps_->begin());
    resume_ = place_;
}

bool StepReader::next(Step& step) {
    while (next_round_step_ < round_steps_end_) {
        const RoundStepPlace& at = (*round_steps_)[next_round_step_++];
        move_to(Place{at.start, at.line - 1});
        const bool read = next_written(step);
        move_to(resume_);
        if (read) {
            label(step);
            return true;
        }
    }
    while (next_written(step)) {
        if (step.scheduled) continue;
        if (step.kind == StepKind::Repeat) {
            blocks_.push_back(Block{place_, step.line, step.count, 1, RoundPath()});
            begin_round(step);
            return true;
        }
        if (step.kind == StepKind::End) {
            Block& block = blocks_.back();
            if (block.round < block.rounds) {
                ++block.round;
                move_to(block.first);
                begin_round(step);
                return true;
            }
            blocks_.pop_back();
            continue;
        }
        label(step);
        return true;
    }
    return false;
}

std::string step_place(const std::string& file, const Step& step) {
    return file + ":" + signed_to_text(step.line) + (step.round.empty() ? "" : " (" + step.round.text() + ")");
}

std::string describe(const ParseError& error, const std::string& file) {
    return file + ":" + signed_to_text(error.line) + ":" + signed_to_text(error.column) + ": " + error.message;
}

}  // namespace bench
