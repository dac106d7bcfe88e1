#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bus/chip_bus.h"
#include "bench/circuit/chip.h"
#include "bench/circuit/event_arg.h"
#include "bench/circuit/event_kernel.h"
#include "bench/circuit/pins.h"

struct avr_t;
struct avr_int_vector_t;

namespace mcu {

using bench::SimTime;
class McuView;

// The MCU's two-wire interface as the bus master of the bench's bus, put on simavr's I/O
// register hooks in place of simavr's own TWI: its statuses are those of the real TWI (0x18
// after an address with the write bit that a chip acknowledges, 0x20 where nobody does), and
// its bit time is the one TWBR and the prescaler set, 16 + 2 * TWBR * 4^TWPS cycles.
//
// Each command of the firmware (TWINT written 1) becomes what the bench's own master does on
// the chips' decoded interface, handed to the same chip-side bus (ChipBus): S, SR and P pulses
// of half a bit, each byte written on DI with DI_S rising after its eight bits and falling
// after the ninth, each byte read taken from DO as DO_S rises; after a falling strobe TWINT
// stays clear until the chip's HOLD falls, which is the chip stretching the clock. A chip sees the conditions from the address that names it on:
// its S pulse comes with that address byte, and every later SR and P of the transaction.
// Played on SCL and SDA as the bench's master plays them, in the bus trace (with the same
// words) and in the log.
class Twi final : public bench::EventTarget, public bench::PinListener {
public:
    explicit Twi(McuView& mcu);

    // Takes TWCR, TWDR, TWSR and the rest from simavr's TWI, and its interrupt vector.
    bool install(std::string& problem);
    // From its start condition to its stop.
    bool holds_bus(SimTime& since) const;
    // Whether an operation waits for a chip's HOLD to fall.
    bool awaits_hold() const { return holding_ != nullptr; }
    // The MCU gave out what it held (McuView::running_ahead), of an instruction that began
    // at time: the bus it let go is free.
    void held_given_out(SimTime time);
    // Waiting for the bus, the start asks for it again at time (McuBoard::wait_for_bus); at
    // the present instant, ahead of what this instant has queued since it came.
    void retry_start(SimTime time);
    // The run ends: a transaction still going goes into the bus trace as far as it went.
    void end_of_run(SimTime time);

    void fire(SimTime time, std::int64_t arg) override;
    void pin_changed(bench::BenchPin& pin, SimTime time) override;

private:
    enum class Step : std::int64_t {
        Start,          // a start or repeated start condition: TWINT after half a bit
        Address,        // the address byte in TWDR
        Data,           // the data byte in TWDR
        Read,           // a byte read, acknowledged as TWEA says
        Stop,
        StartDone,
        AddressDone,
        WriteStrobe,    // DI and DI_S high after eight bits
        WriteStrobeEnd, // DI_S low after the ninth
        ReadSample,     // DO_S high: DO read at the end of the instant
        ReadStrobeEnd,  // DO_S low after nine bits
        AfterStrobe,    // the chip's HOLD, queued at the strobe's instant, now stands
        ConditionEnd,   // the end of the S, SR or P pulses
        StopDone,
        Abandon,        // the TWI turned off during a transaction
    };
    static constexpr std::int64_t step_count = static_cast<std::int64_t>(Step::Abandon) + 1;
    // A step, with the generation it was scheduled in.
    using TwiEvent = bench::EventArg<Step, step_count>;

    static void write_control(avr_t* avr, std::uint16_t address, std::uint8_t value, void* param);
    static void write_data(avr_t* avr, std::uint16_t address, std::uint8_t value, void* param);
    static void write_status(avr_t* avr, std::uint16_t address, std::uint8_t value, void* param);
    static void write_plain(avr_t* avr, std::uint16_t address, std::uint8_t value, void* param);

    void command(std::uint8_t control);
    void at(SimTime time, Step step);
    void run(SimTime time, Step step);
    void begin_start(SimTime time);
    void send_address(SimTime time);
    void send_data(SimTime time);
    void receive(SimTime time);
    void send_stop(SimTime time);
    void finish(std::uint8_t status);
    void pulse(SimTime time, const std::vector<bench::Chip*>& chips, bench::Condition condition);
    void await_hold();
    void end_transaction(SimTime time);
    void count_reads();
    void abandon(SimTime time);
    void complete_act();
    SimTime bit_time() const;
    std::uint8_t& reg(std::uint16_t address);

    McuView& mcu_;
    avr_int_vector_t* vector_ = nullptr;
    std::int64_t generation_ = 0;  // tells the events of a transaction cut short from live ones
    bool busy_ = false;            // a command is under way
    bool owns_bus_ = false;
    // Turned off running ahead: others see the bus held until the MCU gives that out.
    bool let_go_held_ = false;
    SimTime since_ = 0;
    SimTime stop_at_ = 0;          // when the stop under way began
    SimTime bit_ = 0;              // the bit time of the command under way
    std::uint8_t status_ = 0xF8;   // the TWSR status that the command under way ends in
    std::uint8_t address_ = 0;     // the address byte last sent
    bench::Chip* target_ = nullptr;       // the chip at that address, or none
    bench::Chip* holding_ = nullptr;      // the chip whose HOLD TWINT waits for
    std::vector<bench::Chip*> parties_;   // the chips of the transaction so far
    std::vector<bench::Chip*> pulsed_;    // whose condition pins are high now
    bench::Condition pulsed_condition_ = bench::Condition::Start;
    bench::ChipBus bus_;
    std::uint8_t byte_ = 0;        // the byte under way
    bool acknowledge_ = true;      // its acknowledge bit
    // The transaction as far as it went: the bus trace's lines and the log's.
    std::string trace_;
    std::string act_trace_;  // the act under way's, added to trace_ when its last bit is out
    std::string log_text_;
    std::string read_text_;
    bench::Chip* read_from_ = nullptr;
    std::int64_t reads_ = 0;       // bytes read since the last address
    std::uint8_t first_address_ = 0;
    int unacknowledged_ = -1;      // an address that nobody acknowledged
};

}  // namespace mcu
