#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench/board/mcu_part.h"
#include "bench/board/mcu_turns.h"
#include "mcu/cycle_clock.h"
#include "mcu/mcu_view.h"
#include "mcu/serial_port.h"
#include "mcu/twi.h"

struct avr_t;
struct avr_irq_t;

namespace mcu {

// An AVR running its firmware on simavr, in the bench's simulated time.
//
// One time for both: the MCU's cycle c is the time start + c / clock (CycleClock). The MCU
// runs in slices, its turns among the board's MCUs (McuTurns), each up to the next event that
// anything else has queued or the time another MCU stands at, so that nothing can reach it
// from the past; an instruction that changes what others see (a port, the TWI, a serial line)
// ends its slice, and the change takes effect as an event at its cycle's time. Run ahead of
// the MCUs placed after it (or waiting for the bus), what such an instruction shows past
// their time waits, with any serial byte, for the MCU's turn at that instruction's time.
// What reaches it from the board (a pin's level) is raised in simavr at once, at the
// instruction boundary where the MCU stands, which is at or just past the event's time.
// Sleep passes as cycles up to the next of simavr's timers or the slice's end, never in
// wall-clock time.
class AvrMcu final : public bench::McuPart, public bench::EventTarget, public bench::McuRunner, public McuView {
public:
    AvrMcu(const bench::McuLine& line, bench::McuBoard& board);
    ~AvrMcu() override;
    AvrMcu(const AvrMcu&) = delete;
    AvrMcu& operator=(const AvrMcu&) = delete;

    // simavr's core made, the firmware in its flash, the hooks in place.
    bool make(std::string& problem);

    const std::string& name() const override { return name_; }
    bench::BenchPin& pin(bench::McuPinName pin) override;
    void start() override;
    void send_serial(const std::string& text, SimTime time) override;
    bool holds_bus(SimTime& since) const override { return twi_.holds_bus(since); }
    void retry_bus(SimTime time) override { twi_.retry_start(time); }
    SimTime stands_at() const override { return holding_ ? held_at_ : position_; }
    void end_of_run(SimTime time) override;

    void fire(SimTime time, std::int64_t arg) override;

    // McuRunner
    SimTime position() const override { return position_; }
    // A chip's HOLD falls at its own events, or as what drives its pins changes: through a
    // wire, another MCU's.
    bool may_run_ahead() const override { return !wired_ && (!board_wired_ || !twi_.awaits_hold()); }
    bool waits_for_bus() const override { return board_.waits_for_bus(*this); }
    bool run_turn(SimTime limit, SimTime hold_from, SimTime& position) override;

    // McuView: what its TWI and serial port, which it owns, see of it.
    avr_t* avr() const override { return avr_; }
    bench::McuBoard& board() override { return board_; }
    const bench::McuPart& part() const override { return *this; }
    SimTime time_now() const override { return clock_.time_of(cycle()); }
    SimTime cycles_time(std::uint64_t cycles) const override { return clock_.span(cycles); }
    SimTime instruction_time() const override { return clock_.time_of(instruction_cycle_); }
    void stop_slice() override { stop_ = true; }
    bool running_ahead() const override { return clock_.time_of(instruction_cycle_) >= hold_from_; }
    void schedule_now(bench::EventTarget* target, std::int64_t arg) override;
    void hold_serial_byte(std::uint8_t byte) override;
    void defer_serial_line(std::string text, bool cut) override;
    void log_serial_line(SimTime time, const std::string& text, bool cut) override;

    // A port's pins to follow PORTx and DDRx at the time of the present cycle, as an event of
    // the kernel.
    void defer_port(int port);
    // What simavr logs about this MCU: an invalid opcode stops it as a crash.
    void simavr_said(const std::string& text);

private:
    enum class Event : std::int64_t { Deferred, SerialIn };
    struct Port {
        char letter = 0;
        AvrMcu* mcu = nullptr;
        int index = 0;
        std::uint8_t port = 0;  // PORTx and DDRx as the firmware last wrote them
        std::uint8_t ddr = 0;
        std::uint8_t applied_port = 0;  // as the pins show them
        std::uint8_t applied_ddr = 0;
        int pins = 0;
        avr_irq_t* irq = nullptr;  // simavr's pin IRQs of the port, then its register IRQs
        std::size_t first_pin = 0;
    };
    // Hands a pin's level to simavr's port whenever it changes.
    struct PinInput final : bench::PinListener {
        avr_irq_t* irq = nullptr;
        Port* port = nullptr;
        int bit = 0;
        void pin_changed(bench::BenchPin& pin, SimTime time) override;
    };
    // What happens at the time of a cycle that a slice ran past: the pins of a port, a
    // serial line, the MCU's crash or its end in a jump to itself.
    enum class Later { Port, SerialLine, CutLine, Crash, Stopped };
    struct Deferred {
        Later what = Later::Port;
        int port = -1;
        std::string text;
    };

    // What an instruction run ahead showed others: an event at its time, or a serial byte
    // (target none).
    struct Held {
        bench::EventTarget* target = nullptr;
        std::int64_t arg = 0;
    };

    std::uint64_t cycle() const;
    void step(std::uint64_t limit);
    void hold();
    void give_out_held();
    void set_external(Port& port);
    void crash(const std::string& what, std::uint32_t pc);
    void halt(const std::string& text);
    void apply_port(Port& port, SimTime time);
    void defer(Deferred deferred);
    void send_next_serial(SimTime time);
    static void port_written(avr_irq_t* irq, std::uint32_t value, void* param);
    static void direction_written(avr_irq_t* irq, std::uint32_t value, void* param);

    std::string name_;
    const bench::McuKind& kind_;
    const bench::FirmwareImage& image_;
    std::uint32_t hertz_;
    CycleClock clock_;
    SimTime position_;  // where the next slice runs from
    bench::McuBoard& board_;
    bench::EventKernel& kernel_;
    avr_t* avr_ = nullptr;
    bench::PinContext context_;
    std::deque<bench::BenchPin> pins_;
    std::deque<PinInput> inputs_;
    std::deque<Port> ports_;
    Twi twi_;
    SerialPort serial_;
    std::deque<Deferred> deferred_;
    std::deque<std::uint8_t> serial_in_;
    SimTime serial_free_at_ = 0;   // when the frame of the last byte sent to RX ended
    bool serial_sending_ = false;  // the next byte of serial_in_ is queued for its frame's end
    bool stop_ = false;
    bool halted_ = false;
    bool wired_ = false;        // a wire line names one of its pins
    bool board_wired_ = false;  // or any MCU's
    // Running ahead: the time from which instructions hold back what others see of them
    // (the end of time: not running ahead), the cycle of the present instruction, and
    // what is held, with the time of its instruction's cycle (when its events are due) and
    // the instruction's own time (where the MCU stands for the turns until it gives it out).
    SimTime hold_from_ = INT64_MAX;
    std::uint64_t instruction_cycle_ = 0;
    std::vector<Held> held_;
    bool holding_ = false;
    bool giving_out_ = false;
    SimTime held_due_ = 0;
    SimTime held_at_ = 0;
    bool invalid_opcode_ = false;
    std::uint32_t invalid_opcode_pc_ = 0;
};

// The maker that main hands the runner.
std::unique_ptr<bench::McuPart> make_mcu(const bench::McuLine& line, bench::McuBoard& board, std::string& problem);

}  // namespace mcu
