#include "mcu/avr_mcu.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bench/output/text_format.h"
#include "bench/output/units.h"
#include "mcu/simavr.h"

namespace mcu {

namespace {

// The longest slice when nothing else is queued: the run's progress and signals are looked
// at between slices.
constexpr SimTime max_slice = bench::ps_per_ms;

// A hold_from that no instruction reaches: not running ahead.
constexpr SimTime not_ahead = INT64_MAX;

// The opcode of "rjmp .-2", a jump to itself: with interrupts off, the end of a program
// whose main returned.
constexpr std::uint8_t jump_to_self_low = 0xFF;
constexpr std::uint8_t jump_to_self_high = 0xCF;

// The MCUs made, for simavr's logger, which is one for the whole library.
std::vector<AvrMcu*>& all_mcus() {
    static std::vector<AvrMcu*> mcus;
    return mcus;
}

// What simavr logs, at any level: the MCU it is about looks for what stops it.
void simavr_logger(avr_t* avr, const int, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    for (AvrMcu* mcu : all_mcus()) {
        if (mcu->avr() == avr) mcu->simavr_said(text);
    }
}

std::string pc_text(std::uint32_t pc) { return "0x" + bench::unsigned_to_text(pc, 16, true); }

// simavr's ioctl numbers are made of characters, as ints.
std::uint32_t port_irqs(char port) { return static_cast<std::uint32_t>(AVR_IOCTL_IOPORT_GETIRQ(port)); }

}  // namespace

AvrMcu::AvrMcu(const bench::McuLine& line, bench::McuBoard& board)
    : name_(line.name), kind_(*line.kind), image_(line.image), hertz_(line.hertz), clock_(line.start, line.hertz),
      position_(line.start), board_(board), kernel_(board.kernel()),
      context_{&board.kernel(), &board.log(), line.name}, twi_(*this), serial_(*this) {
    all_mcus().push_back(this);
}

AvrMcu::~AvrMcu() {
    auto& mcus = all_mcus();
    mcus.erase(std::remove(mcus.begin(), mcus.end(), this), mcus.end());
    if (avr_ != nullptr) {
        avr_terminate(avr_);
        std::free(avr_);
    }
}

bool AvrMcu::make(std::string& problem) {
    avr_global_logger_set(&simavr_logger);
    avr_ = avr_make_mcu_by_name(kind_.name);
    if (avr_ == nullptr) {
        problem = std::string("simavr does not know the ") + kind_.name;
        return false;
    }
    avr_init(avr_);
    avr_->frequency = hertz_;
    if (image_.flash.size() > std::size_t{avr_->flashend} + 1) {
        problem = "the firmware does not fit simavr's flash of the " + std::string(kind_.name);
        return false;
    }
    std::memcpy(avr_->flash, image_.flash.data(), image_.flash.size());
    for (std::size_t p = 0; kind_.ports[p] != 0; ++p) {
        Port& port = ports_.emplace_back();
        port.letter = kind_.ports[p];
        port.mcu = this;
        port.index = static_cast<int>(p);
        port.pins = kind_.port_pins[p];
        port.first_pin = pins_.size();
        avr_irq_t* pin0 = avr_io_getirq(avr_, port_irqs(port.letter), IOPORT_IRQ_PIN0);
        if (pin0 == nullptr) {
            problem = std::string("simavr gives the ") + kind_.name + " no port " + port.letter;
            return false;
        }
        for (int bit = 0; bit < port.pins; ++bit) {
            bench::BenchPin& pin = pins_.emplace_back(bench::mcu_pin_text({port.letter, bit}), &context_);
            PinInput& input = inputs_.emplace_back();
            input.irq = avr_io_getirq(avr_, port_irqs(port.letter), bit);
            input.port = &port;
            input.bit = bit;
            pin.add_listener(&input);
        }
        avr_irq_register_notify(avr_io_getirq(avr_, port_irqs(port.letter), IOPORT_IRQ_REG_PORT),
                                &AvrMcu::port_written, &port);
        avr_irq_register_notify(avr_io_getirq(avr_, port_irqs(port.letter), IOPORT_IRQ_DIRECTION_ALL),
                                &AvrMcu::direction_written, &port);
        // An input pin reads what the board gives it, never simavr's idea of a pull-up.
        set_external(port);
    }
    return twi_.install(problem) && serial_.install(problem);
}

bench::BenchPin& AvrMcu::pin(bench::McuPinName name) {
    for (Port& port : ports_) {
        if (port.letter == name.port) return pins_[port.first_pin + static_cast<std::size_t>(name.bit)];
    }
    return pins_.front();  // the parser let through only the kind's own pins
}

void AvrMcu::start() {
    wired_ = board_.mcu_wired(*this);
    board_wired_ = board_.mcus_wired();
    board_.mcu_turns().start(*this);
}

std::uint64_t AvrMcu::cycle() const { return avr_->cycle; }

void AvrMcu::fire(SimTime time, std::int64_t arg) {
    switch (static_cast<Event>(arg)) {
        case Event::Deferred: {
            Deferred deferred = std::move(deferred_.front());
            deferred_.pop_front();
            switch (deferred.what) {
                case Later::Port: apply_port(ports_[static_cast<std::size_t>(deferred.port)], time); break;
                case Later::SerialLine:
                case Later::CutLine:
                    log_serial_line(time, deferred.text, deferred.what == Later::CutLine);
                    board_.serial_line(*this, deferred.text);
                    break;
                case Later::Crash: board_.mcu_crashed(*this, deferred.text); break;
                case Later::Stopped: board_.log().line(time, name_, deferred.text); break;
            }
            break;
        }
        case Event::SerialIn: send_next_serial(time); break;
    }
}

void AvrMcu::log_serial_line(SimTime time, const std::string& text, bool cut) {
    board_.log().line(time, name_, "serial: " + bench::shown(text, std::string::npos) + (cut ? " [cut]" : ""));
}

void AvrMcu::end_of_run(SimTime time) {
    twi_.end_of_run(time);
    serial_.end_of_run(time);
}

// Runs up to limit (the kernel's next event or another MCU's position), or a slice's length.
// Running ahead, it stops at the first instruction past hold_from that others would see,
// and stands at its time with what it showed held; the next turn gives that out.
bool AvrMcu::run_turn(SimTime limit, SimTime hold_from, SimTime& position) {
    if (holding_) {
        give_out_held();
        position = position_;
        return !halted_;
    }
    if (halted_) return false;
    const SimTime time = position_;
    limit = std::min(limit, time + max_slice);
    // Run ahead, not past what its TWI would show of a start after another MCU lets go of
    // the bus it waits for.
    if (hold_from != not_ahead) limit = std::min(limit, board_.bus_wait_limit(*this));
    // One instruction at least: the MCU moves on even while the present instant has events
    // left, which then see it one instruction on. Beside another MCU a turn is mostly that
    // one instruction, which needs no division.
    std::uint64_t limit_cycle = avr_->cycle + 1;
    if (clock_.time_of(limit_cycle) < limit) limit_cycle = clock_.cycle_at(limit);
    hold_from_ = hold_from;
    stop_ = false;
    std::uint64_t steps = 0;
    while (!stop_ && !halted_ && avr_->cycle < limit_cycle) {
        instruction_cycle_ = avr_->cycle;
        step(limit_cycle);
        ++steps;
    }
    hold_from_ = not_ahead;
    position_ = std::max(time, clock_.time_of(avr_->cycle));
    position = holding_ ? held_at_ : position_;
    kernel_.count_work(steps);
    return !halted_ || holding_;
}

// What the instruction run ahead showed, at the moment that the step-by-step turns run it.
void AvrMcu::give_out_held() {
    holding_ = false;
    giving_out_ = true;
    // The bus let go first, as the step-by-step turns let it go before anything that the
    // instruction queued.
    twi_.held_given_out(held_at_);
    for (const Held& held : held_) {
        if (held.target != nullptr) kernel_.schedule(held_due_, held.target, held.arg);
        else serial_.take_byte(static_cast<std::uint8_t>(held.arg));
    }
    held_.clear();
    giving_out_ = false;
}

void AvrMcu::hold() {
    if (!holding_) {
        holding_ = true;
        held_due_ = time_now();
        held_at_ = clock_.time_of(instruction_cycle_);
    }
    stop_ = true;
}

void AvrMcu::schedule_now(bench::EventTarget* target, std::int64_t arg) {
    stop_ = true;
    if (running_ahead()) {
        hold();
        held_.push_back(Held{target, arg});
        return;
    }
    kernel_.schedule(giving_out_ ? held_due_ : time_now(), target, arg);
}

void AvrMcu::hold_serial_byte(std::uint8_t byte) {
    if (!running_ahead()) {
        serial_.take_byte(byte);
        return;
    }
    hold();
    held_.push_back(Held{nullptr, byte});
}

// One instruction, or a stretch of sleep, as simavr's own run loop does it, but with sleep
// ending at limit and every way of stopping told apart.
void AvrMcu::step(std::uint64_t limit) {
    const std::uint32_t pc = avr_->pc;
    std::uint32_t next_pc = pc;
    if (avr_->state == cpu_Running) next_pc = avr_run_one(avr_);
    if (avr_->state == cpu_Crashed) {
        crash(pc > avr_->flashend ? "its program counter left the flash (" + bench::signed_to_text(avr_->flashend + 1) + " bytes)"
                                  : std::string("simavr stopped it as crashed"),
              pc);
        return;
    }
    if (invalid_opcode_) {
        const std::uint32_t opcode =
            static_cast<std::uint32_t>(avr_->flash[invalid_opcode_pc_] | avr_->flash[invalid_opcode_pc_ + 1] << 8);
        crash("an invalid opcode, 0x" + bench::unsigned_to_text(opcode, 16, true), invalid_opcode_pc_);
        return;
    }
    const avr_cycle_count_t sleep = avr_cycle_timer_process(avr_);
    if (avr_->state == cpu_Running && next_pc == pc && avr_->flash[pc] == jump_to_self_low &&
        avr_->flash[pc + 1] == jump_to_self_high && avr_->sreg[S_I] == 0) {
        halt("the firmware stopped at PC " + pc_text(pc) + ": a jump to itself with interrupts off, which nothing ends (as when main returns)");
        return;
    }
    avr_->pc = next_pc;
    if (avr_->state == cpu_Sleeping) {
        if (avr_->sreg[S_I] == 0) {
            crash("sleep with interrupts off, with nothing to wake it", pc);
            return;
        }
        std::uint64_t span = 1 + sleep;
        if (avr_->cycle + span > limit) span = std::max<std::uint64_t>(1, limit - avr_->cycle);
        avr_->cycle += span;
    }
    if ((avr_->state == cpu_Running || avr_->state == cpu_Sleeping) && avr_->interrupt_state != 0) {
        avr_service_interrupts(avr_);
    }
}

// The run stops at the crash's own time, after what the slice did before it.
void AvrMcu::crash(const std::string& what, std::uint32_t pc) {
    halted_ = true;
    Deferred deferred;
    deferred.what = Later::Crash;
    deferred.text = name_ + " (" + kind_.name + ") crashed at PC " + pc_text(pc) + " at " + bench::time_text(time_now()) + ": " + what;
    defer(std::move(deferred));
}

void AvrMcu::halt(const std::string& text) {
    halted_ = true;
    Deferred deferred;
    deferred.what = Later::Stopped;
    deferred.text = text;
    defer(std::move(deferred));
}

void AvrMcu::simavr_said(const std::string& text) {
    if (text.find("Invalid Opcode") != std::string::npos) {
        invalid_opcode_ = true;
        invalid_opcode_pc_ = avr_->pc;
        stop_ = true;
    }
}

void AvrMcu::port_written(avr_irq_t*, std::uint32_t value, void* param) {
    Port& port = *static_cast<Port*>(param);
    port.port = static_cast<std::uint8_t>(value);
    port.mcu->defer_port(port.index);
}

void AvrMcu::direction_written(avr_irq_t*, std::uint32_t value, void* param) {
    Port& port = *static_cast<Port*>(param);
    port.ddr = static_cast<std::uint8_t>(value);
    port.mcu->defer_port(port.index);
}

void AvrMcu::defer_port(int index) {
    const Port& port = ports_[static_cast<std::size_t>(index)];
    if (port.port == port.applied_port && port.ddr == port.applied_ddr) return;
    Deferred deferred;
    deferred.what = Later::Port;
    deferred.port = index;
    defer(std::move(deferred));
}

void AvrMcu::defer_serial_line(std::string text, bool cut) {
    Deferred deferred;
    deferred.what = cut ? Later::CutLine : Later::SerialLine;
    deferred.text = std::move(text);
    defer(std::move(deferred));
}

void AvrMcu::defer(Deferred deferred) {
    deferred_.push_back(std::move(deferred));
    schedule_now(this, static_cast<std::int64_t>(Event::Deferred));
}

// The pins take the port as the firmware left it: an output drives, an input with its
// PORT bit set has its pull-up, any other input is let go.
void AvrMcu::apply_port(Port& port, SimTime time) {
    port.applied_port = port.port;
    port.applied_ddr = port.ddr;
    for (int bit = 0; bit < port.pins; ++bit) {
        const bool output = (port.ddr >> bit & 1) != 0;
        const bool high = (port.port >> bit & 1) != 0;
        const bench::Drive drive = output ? (high ? bench::Drive::High : bench::Drive::Low) : bench::Drive::None;
        pins_[port.first_pin + static_cast<std::size_t>(bit)].set_drive(drive, !output && high, time);
    }
}

// simavr raises an input pin of a port at every write of the port, with what it takes as the
// pin's outside level; the pins' levels go in as that level.
void AvrMcu::set_external(Port& port) {
    std::uint8_t levels = 0;
    for (int bit = 0; bit < port.pins; ++bit) {
        if (pins_[port.first_pin + static_cast<std::size_t>(bit)].level() == bench::Level::High) levels |= static_cast<std::uint8_t>(1 << bit);
    }
    avr_ioport_external_t external{};
    external.name = static_cast<unsigned char>(port.letter) & 0x7Fu;
    external.mask = 0xFF;
    external.value = levels;
    avr_ioctl(avr_, static_cast<std::uint32_t>(AVR_IOCTL_IOPORT_SET_EXTERNAL(port.letter)), &external);
}

void AvrMcu::PinInput::pin_changed(bench::BenchPin& pin, SimTime) {
    port->mcu->set_external(*port);
    // A floating or contended pin reads low.
    avr_raise_irq(irq, pin.level() == bench::Level::High ? 1 : 0);
}

// One byte a frame, the frames back to back, each as long as the firmware's settings make it
// when it starts; a byte reaches RX at its frame's end.
void AvrMcu::send_serial(const std::string& text, SimTime time) {
    for (char c : text + "\n") serial_in_.push_back(static_cast<std::uint8_t>(c));
    if (serial_sending_) return;
    serial_sending_ = true;
    kernel_.schedule(std::max(time, serial_free_at_) + serial_.frame_time(), this,
                     static_cast<std::int64_t>(Event::SerialIn));
}

void AvrMcu::send_next_serial(SimTime time) {
    serial_.receive(serial_in_.front());
    serial_in_.pop_front();
    serial_free_at_ = time;
    serial_sending_ = !serial_in_.empty();
    if (serial_sending_) kernel_.schedule(time + serial_.frame_time(), this, static_cast<std::int64_t>(Event::SerialIn));
}

}  // namespace mcu

// The sanitizer build's leak check: simavr keeps its IRQs, their names and hooks to the end
// of the process (avr_terminate frees none of them); those are its own, not the bench's.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libsimavr.so\n"; }

namespace mcu {

std::unique_ptr<bench::McuPart> make_mcu(const bench::McuLine& line, bench::McuBoard& board, std::string& problem) {
    auto mcu = std::make_unique<AvrMcu>(line, board);
    if (!mcu->make(problem)) return nullptr;
    return mcu;
}

}  // namespace mcu
