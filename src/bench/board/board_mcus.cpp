// The board's MCUs: placing them and the nets of their wires, and what they ask of it.
#include <algorithm>
#include <cstdint>

#include "bench/board/board.h"
#include "bench/output/text_format.h"
#include "bench/output/units.h"

namespace bench {

namespace {

const char* const bench_source = "bench";

// What an mcu line meets on a bench without MCUs, and where to get one that has them.
#ifdef _WIN32
const char* const no_mcus =
    ":1: expected no mcu line: this bench was built without simavr, which runs MCUs; the Linux bench runs them "
    "(docs/firmware.md)";
#else
const char* const no_mcus =
    ":1: expected no mcu line: this bench was built without simavr, which runs MCUs; install the Debian packages "
    "simavr and libsimavr-dev and build the bench again (configure it again first if the build does not: "
    "cmake -S . -B build)";
#endif

// Caps the serial lines kept for expect serial and wait serial, as the log caps its chip
// lines for expect log: a served board's sketch may print for days without a check.
constexpr std::size_t max_serial_lines = 100000;

// The longest time between two asks of a TWI that waits for the bus: its longest bit time
// at 16 MHz, TWBR 255 and prescaler 64, is some 2 ms.
constexpr SimTime longest_retry = 2100 * ps_per_us;
}  // namespace

void Board::add_mcus(const std::vector<McuLine>& mcus, const std::vector<WireLine>& wires, const std::string& file,
                     bool remember_serial, SerialListener* listener) {
    // Pointers, not copies: both vectors must stay alive until place() has returned, since the
    // nets and the waveform read them there.
    mcu_lines_ = &mcus;
    wire_lines_ = &wires;
    file_ = file;
    remember_serial_ = remember_serial;
    serial_listener_ = listener;
}

bool Board::place_mcus(int& status) {
    if (mcu_lines_ == nullptr) return true;
    for (const McuLine& line : *mcu_lines_) {
        if (options_.make_mcu == nullptr) {
            say_error(file_ + ":" + signed_to_text(line.line) + no_mcus);
            status = exit_usage;
            return false;
        }
        std::string problem;
        std::unique_ptr<McuPart> mcu = options_.make_mcu(line, *this, problem);
        if (mcu == nullptr) {
            say_error("error: " + line.name + ": " + problem);
            status = exit_model_problem;
            return false;
        }
        log_.line(0, bench_source, "place " + line.name + " (" + line.kind->name + " at " + signed_to_text(line.hertz) +
                                       " Hz) running " + line.firmware);
        mcus_.push_back(std::move(mcu));
        serial_.emplace_back();
        bus_asks_.emplace_back();
    }
    for (const WireLine& wire : *wire_lines_) {
        McuPart& mcu = *mcus_[static_cast<std::size_t>(wire.mcu)];
        Chip& chip = *chips_[static_cast<std::size_t>(wire.chip)];
        Net& net = nets_.emplace_back();
        net.add(&mcu.pin(wire.mcu_pin), mcu.name() + "." + wire.mcu_pin_text);
        net.add(chip.pins.pin_named(wire.chip_pin), chip.name + "." + wire.chip_pin);
        // The net's level from the start: a chip's INT is pulled up.
        net.update(0);
    }
    return true;
}

// Each MCU's wired pins, in the order of the wire lines, as a scope of the MCU's name.
void Board::add_mcu_wires_to_waveform() {
    // wire_lines_ may be null, but then mcus_ is empty and the loop never reaches it.
    for (std::size_t m = 0; m < mcus_.size(); ++m) {
        std::vector<BenchPin*> wired;
        for (const WireLine& wire : *wire_lines_) {
            if (wire.mcu == static_cast<int>(m)) wired.push_back(&mcus_[m]->pin(wire.mcu_pin));
        }
        if (!wired.empty()) vcd_.add_wires(mcus_[m]->name(), wired);
    }
}

bool Board::mcu_wired(const McuPart& mcu) const {
    for (const WireLine& wire : *wire_lines_) {
        if (mcus_[static_cast<std::size_t>(wire.mcu)].get() == &mcu) return true;
    }
    return false;
}

void Board::let_mcus_run_ahead() {
    run_ahead_ = options_.event_limit == 0 && (options_.vcd == nullptr || options_.vcd_limit == 0);
}

McuPart* Board::mcu_on_bus(SimTime& since) const {
    for (const auto& mcu : mcus_) {
        // since is filled by holds_bus and means something only when an MCU is returned.
        if (mcu->holds_bus(since)) return mcu.get();
    }
    return nullptr;
}

std::size_t Board::mcu_index(const McuPart& mcu) const {
    std::size_t index = 0;
    while (mcus_[index].get() != &mcu) ++index;
    return index;
}

bool Board::bus_held(const McuPart* besides) const {
    SimTime since = 0;
    if (master_.busy() || bus_open_) return true;
    for (const auto& mcu : mcus_) {
        if (mcu.get() != besides && mcu->holds_bus(since)) return true;
    }
    return false;
}

// The asks of a waiting TWI up to through, each a refusal as the one before it.
void Board::count_asks(BusAsks& asks, SimTime through) {
    if (!asks.waiting || through - asks.asked < asks.bit) return;
    asks.last = asks.asked + (through - asks.asked) / asks.bit * asks.bit;
    asks.period = asks.bit <= longest_retry ? asks.bit : -1;
    asks.asked = asks.last;
}

bool Board::bus_taken(const McuPart& asker) {
    const SimTime now = kernel_.now();
    BusAsks& asks = bus_asks_[mcu_index(asker)];
    if (asks.waiting) {
        // The board's start: every ask before it was refused.
        count_asks(asks, now - 1);
        asks.waiting = false;
        asks.retry = -1;
        asks.retried = now;
    }
    if (!bus_held(&asker)) return false;
    asks.period = asks.last >= 0 && now - asks.last <= longest_retry ? now - asks.last : -1;
    asks.last = now;
    return true;
}

bool Board::wait_for_bus(const McuPart& mcu, SimTime bit) {
    if (!starts_waiting_ || bit <= 0) return false;
    BusAsks& asks = bus_asks_[mcu_index(mcu)];
    const SimTime now = kernel_.now();
    // Refused at the board's start, it goes on asking as before, in its place.
    if (asks.retried != now) asks.order = ++wait_order_;
    asks.waiting = true;
    asks.asked = now;
    asks.bit = bit;
    asks.retry = -1;
    return true;
}

// Each waiting TWI starts at the first of its asks (one a bit time from its refusal on) that
// would find the bus free. An ask at the very instant the bus was let go was queued a bit
// before it: it comes first, and is refused, where that was at or before the instant that
// the letting go was queued at (a stop's end at the stop, an instruction at its own time).
// Asks that meet at one instant come in the order they were queued: the one queued at the
// earlier instant (the longer bit time) first, then the one that began waiting first.
void Board::bus_let_go(SimTime time, SimTime scheduled_at) {
    if (bus_held()) return;
    struct Start {
        SimTime at;
        SimTime queued;
        std::uint64_t order;
        std::size_t mcu;
    };
    std::vector<Start> starts;
    for (std::size_t i = 0; i < bus_asks_.size(); ++i) {
        BusAsks& asks = bus_asks_[i];
        if (!asks.waiting || asks.retry >= 0) continue;
        SimTime at = asks.asked + asks.bit;
        if (at < time) at += (time - at + asks.bit - 1) / asks.bit * asks.bit;
        if (at == time && at - asks.bit <= scheduled_at) at += asks.bit;
        starts.push_back(Start{at, at - asks.bit, asks.order, i});
    }
    std::sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) {
        if (a.at != b.at) return a.at < b.at;
        if (a.queued != b.queued) return a.queued < b.queued;
        return a.order < b.order;
    });
    // An ask at this instant was queued before the instant came: it goes ahead of what the
    // instant has queued since. Each goes to the front, so the last goes first.
    auto retry = [this](const Start& start) {
        bus_asks_[start.mcu].retry = start.at;
        mcus_[start.mcu]->retry_bus(start.at);
    };
    for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
        if (start->at == kernel_.now()) retry(*start);
    }
    for (const Start& start : starts) {
        if (start.at != kernel_.now()) retry(start);
    }
}

bool Board::start_comes_first(const McuPart& mcu) const {
    if (bus_asks_[mcu_index(mcu)].waiting) return false;
    for (const BusAsks& asks : bus_asks_) {
        if (asks.waiting && asks.retry == kernel_.now()) return true;
    }
    return false;
}

void Board::bus_wait_ends(const McuPart& mcu, SimTime time) {
    BusAsks& asks = bus_asks_[mcu_index(mcu)];
    count_asks(asks, time);
    asks.waiting = false;
    asks.retry = -1;
}

SimTime Board::bus_wait_limit(const McuPart& mcu) const {
    const BusAsks& asks = bus_asks_[mcu_index(mcu)];
    if (!asks.waiting || asks.retry >= 0 || master_.busy() || bus_open_) return INT64_MAX;
    SimTime since = 0;
    for (const auto& holder : mcus_) {
        if (holder.get() == &mcu || !holder->holds_bus(since)) continue;
        // Let go at the earliest in an instruction beginning where the holder stands: the
        // start comes no earlier than the first ask after that, and an instruction of the
        // waiting MCU's own from there on (turning its TWI off) may meet it.
        const SimTime after = holder->stands_at();
        if (after < asks.asked) return asks.asked + asks.bit;
        return asks.asked + ((after - asks.asked) / asks.bit + 1) * asks.bit;
    }
    return INT64_MAX;
}

SimTime Board::mcu_retry_after(SimTime time) const {
    SimTime next = -1;
    for (BusAsks asks : bus_asks_) {
        count_asks(asks, asks.retry >= 0 ? std::min(time, asks.retry - 1) : time);
        // Still waiting: it has not let a retry pass since its last refusal.
        if (asks.period <= 0 || time - asks.last > asks.period) continue;
        const SimTime retry = asks.last + asks.period;
        if (next < 0 || retry < next) next = retry;
    }
    return next;
}

void Board::mcu_crashed(McuPart&, const std::string& text) {
    say_error("error: " + text);
    stop(exit_firmware_crashed, kernel_.now(), "error: " + text);
}

void Board::serial_line(McuPart& mcu, const std::string& text) {
    std::size_t index = 0;
    while (mcus_[index].get() != &mcu) ++index;
    if (remember_serial_) {
        SerialLines& serial = serial_[index];
        serial.lines.push_back(text);
        if (serial.lines.size() > max_serial_lines) {
            serial.lines.pop_front();
            ++serial.first;
            serial.expect_mark = std::max(serial.expect_mark, serial.first);
            serial.wait_mark = std::max(serial.wait_mark, serial.first);
        }
    }
    if (serial_listener_ != nullptr) serial_listener_->serial_line(index, text, kernel_.now());
}

// The lines that both marks have passed are let go.
bool Board::take_serial_line(std::size_t mcu, const std::string& text, bool wait) {
    SerialLines& serial = serial_[mcu];
    std::uint64_t& mark = wait ? serial.wait_mark : serial.expect_mark;
    for (std::uint64_t n = mark; n < serial.first + serial.lines.size(); ++n) {
        if (serial.lines[static_cast<std::size_t>(n - serial.first)].find(text) == std::string::npos) continue;
        mark = n + 1;
        const std::uint64_t passed = std::min(serial.expect_mark, serial.wait_mark);
        while (serial.first < passed) {
            serial.lines.pop_front();
            ++serial.first;
        }
        return true;
    }
    // The mark has not moved, so a later call looks at the same lines again along with new ones.
    return false;
}

}  // namespace bench
