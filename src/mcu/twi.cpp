#include "mcu/twi.h"

#include <algorithm>

#include "bench/bus/bus_trace.h"
#include "bench/output/text_format.h"
#include "mcu/mcu_view.h"
#include "mcu/simavr.h"

namespace mcu {

namespace {

// The TWI's registers, at the same data addresses on every megaAVR that simavr models with one.
constexpr std::uint16_t twbr = 0xB8;
constexpr std::uint16_t twsr = 0xB9;
constexpr std::uint16_t twar = 0xBA;
constexpr std::uint16_t twdr = 0xBB;
constexpr std::uint16_t twcr = 0xBC;
constexpr std::uint16_t twamr = 0xBD;

// TWCR's bits.
constexpr std::uint8_t twint = 0x80;
constexpr std::uint8_t twea = 0x40;
constexpr std::uint8_t twsta = 0x20;
constexpr std::uint8_t twsto = 0x10;
constexpr std::uint8_t twwc = 0x08;
constexpr std::uint8_t twen = 0x04;
constexpr std::uint8_t twie = 0x01;
constexpr std::uint8_t prescaler_bits = 0x03;  // TWPS in TWSR

// The statuses of master transmitter and receiver modes.
constexpr std::uint8_t status_start = 0x08;
constexpr std::uint8_t status_restart = 0x10;
constexpr std::uint8_t status_write_address_ack = 0x18;
constexpr std::uint8_t status_write_address_nack = 0x20;
constexpr std::uint8_t status_data_ack = 0x28;
constexpr std::uint8_t status_data_nack = 0x30;
constexpr std::uint8_t status_read_address_ack = 0x40;
constexpr std::uint8_t status_read_address_nack = 0x48;
constexpr std::uint8_t status_read_ack = 0x50;
constexpr std::uint8_t status_read_nack = 0x58;
constexpr std::uint8_t status_idle = 0xF8;

constexpr std::uint8_t read_bit = 0x01;

}  // namespace

Twi::Twi(McuView& mcu) : mcu_(mcu), bus_(this) {}

std::uint8_t& Twi::reg(std::uint16_t address) { return mcu_.avr()->data[address]; }

bool Twi::install(std::string& problem) {
    avr_t* avr = mcu_.avr();
    // simavr's own TWI vector, found by its flag; kept, with simavr's interrupt delivery.
    for (int i = 0; i < avr->interrupts.vector_count; ++i) {
        avr_int_vector_t* vector = avr->interrupts.vector[i];
        if (vector->raised.reg == twcr && vector->raised.bit == 7) vector_ = vector;
    }
    if (vector_ == nullptr) {
        problem = "simavr gives this MCU no TWI interrupt";
        return false;
    }
    struct Hook {
        std::uint16_t address;
        avr_io_write_t write;
    };
    const Hook hooks[] = {{twcr, &Twi::write_control}, {twdr, &Twi::write_data}, {twsr, &Twi::write_status},
                          {twbr, &Twi::write_plain},   {twar, &Twi::write_plain}, {twamr, &Twi::write_plain}};
    // In place of simavr's: its TWI never sees a write, and reads take the registers as
    // they stand.
    for (const Hook& hook : hooks) {
        auto& io = avr->io[AVR_DATA_TO_IO(hook.address)];
        io.w.c = hook.write;
        io.w.param = this;
        io.r.c = nullptr;
        io.r.param = nullptr;
    }
    reg(twcr) = 0;
    reg(twsr) = status_idle;
    reg(twdr) = 0xFF;
    reg(twar) = 0xFE;
    return true;
}

void Twi::held_given_out(SimTime time) {
    if (!let_go_held_) return;
    let_go_held_ = false;
    mcu_.board().bus_let_go(time, time);
}

void Twi::retry_start(SimTime time) {
    bench::EventKernel& kernel = mcu_.board().kernel();
    if (time > kernel.now()) {
        at(time, Step::Start);
        return;
    }
    kernel.schedule_first_now(this, TwiEvent{Step::Start, generation_}.pack());
}

bool Twi::holds_bus(SimTime& since) const {
    since = since_;
    return owns_bus_ || let_go_held_;
}

void Twi::write_plain(avr_t* avr, std::uint16_t address, std::uint8_t value, void*) { avr->data[address] = value; }

void Twi::write_status(avr_t* avr, std::uint16_t address, std::uint8_t value, void*) {
    // Only the prescaler bits can be written.
    avr->data[address] = static_cast<std::uint8_t>((avr->data[address] & ~prescaler_bits) | (value & prescaler_bits));
}

void Twi::write_data(avr_t* avr, std::uint16_t address, std::uint8_t value, void*) {
    // While an operation goes on (TWINT clear) a write collides and is lost.
    if ((avr->data[twcr] & twint) == 0) {
        avr->data[twcr] |= twwc;
        return;
    }
    avr->data[twcr] &= static_cast<std::uint8_t>(~twwc);
    avr->data[address] = value;
}

void Twi::write_control(avr_t* avr, std::uint16_t address, std::uint8_t value, void* param) {
    Twi& twi = *static_cast<Twi*>(param);
    std::uint8_t& control = avr->data[address];
    const bool clears = (value & twint) != 0;
    // TWINT and TWWC are the hardware's; a 1 written to TWINT clears it.
    control = static_cast<std::uint8_t>((value & ~(twint | twwc)) | (control & (twint | twwc)));
    if (clears) {
        control &= static_cast<std::uint8_t>(~twint);
        avr_clear_interrupt(avr, twi.vector_);
    }
    if ((control & twen) == 0) {
        // Off: whatever was under way stops, and the bus is let go.
        const bool cut = twi.busy_ || twi.owns_bus_;
        const SimTime time = twi.mcu_.instruction_time();
        bench::McuBoard& board = twi.mcu_.board();
        if (twi.busy_ && !twi.owns_bus_) board.bus_wait_ends(twi.mcu_.part(), time);
        const bool let_go = twi.owns_bus_ && !twi.mcu_.running_ahead();
        if (twi.owns_bus_ && !let_go) twi.let_go_held_ = true;
        ++twi.generation_;
        twi.busy_ = false;
        twi.owns_bus_ = false;
        twi.holding_ = nullptr;
        // The waiting starts first: their asks were queued before this instruction ran.
        if (let_go) board.bus_let_go(time, time);
        if (cut) twi.mcu_.schedule_now(&twi, TwiEvent{Step::Abandon, twi.generation_}.pack());
        return;
    }
    if (clears) {
        twi.command(control);
    } else if ((control & twint) != 0 && (control & twie) != 0) {
        avr_raise_interrupt(avr, twi.vector_);
    }
}

SimTime Twi::bit_time() const {
    const avr_t* avr = mcu_.avr();
    const std::uint64_t prescale = std::uint64_t{1} << (2 * (avr->data[twsr] & prescaler_bits));
    return mcu_.cycles_time(16 + 2 * std::uint64_t{avr->data[twbr]} * prescale);
}

// TWINT written 1 with the TWI on: what TWSTA, TWSTO and the present status ask for begins
// at this cycle.
void Twi::command(std::uint8_t control) {
    if (busy_) return;  // an operation under way; TWINT was clear already
    const std::uint8_t status = static_cast<std::uint8_t>(reg(twsr) & ~prescaler_bits);
    Step step;
    if ((control & twsta) != 0) {
        step = Step::Start;
    } else if ((control & twsto) != 0) {
        if (!owns_bus_) {
            reg(twcr) &= static_cast<std::uint8_t>(~twsto);
            return;
        }
        step = Step::Stop;
    } else if (status == status_start || status == status_restart) {
        step = Step::Address;
    } else if (status == status_write_address_ack || status == status_write_address_nack || status == status_data_ack ||
               status == status_data_nack) {
        step = Step::Data;
    } else if (status == status_read_address_ack || status == status_read_ack) {
        step = Step::Read;
    } else {
        return;  // nothing a master does from here
    }
    busy_ = true;
    bit_ = bit_time();
    acknowledge_ = (control & twea) != 0;
    // Begun as an event at this cycle's time, after the instruction that asked.
    mcu_.schedule_now(this, TwiEvent{step, generation_}.pack());
}

void Twi::at(SimTime time, Step step) {
    mcu_.board().kernel().schedule(time, this, TwiEvent{step, generation_}.pack());
}

void Twi::fire(SimTime time, std::int64_t arg) {
    const TwiEvent event = TwiEvent::unpack(arg);
    if (event.index != generation_) return;  // the TWI was turned off since
    run(time, event.kind);
}

void Twi::begin_start(SimTime time) {
    bench::I2cWires* wires = mcu_.board().wires();
    if (owns_bus_) {
        // A repeated start: every chip of the transaction sees SR.
        if (wires != nullptr) wires->play(bench::WireAct::Restart, time, bit_, 0, true);
        pulse(time, parties_, bench::Condition::Restart);
        act_trace_ = bench::trace_restart();
        status_ = status_restart;
    } else {
        if (mcu_.board().start_comes_first(mcu_.part())) {
            // Another TWI's ask at this instant was queued before this start, which the
            // firmware asked for since: it goes behind.
            mcu_.board().kernel().schedule(time, this, TwiEvent{Step::Start, generation_}.pack());
            return;
        }
        if (mcu_.board().bus_taken(mcu_.part())) {
            // The bus is another master's: the start waits for it to be free, asking again
            // once a bit time, or started again by the board where such an ask would be the
            // first to find it free.
            if (!mcu_.board().wait_for_bus(mcu_.part(), bit_)) at(time + bit_, Step::Start);
            return;
        }
        owns_bus_ = true;
        since_ = time;
        parties_.clear();
        trace_.clear();
        act_trace_ = bench::trace_start();
        log_text_.clear();
        read_text_.clear();
        if (wires != nullptr) wires->play(bench::WireAct::Start, time, bit_, 0, true);
        status_ = status_start;
    }
    at(time + bit_ / 2, Step::StartDone);
}

void Twi::send_address(SimTime time) {
    address_ = reg(twdr);
    const bool read = (address_ & read_bit) != 0;
    target_ = mcu_.board().chip_at(static_cast<std::uint8_t>(address_ >> 1));
    const bool acknowledged = target_ != nullptr;
    if (bench::I2cWires* wires = mcu_.board().wires()) wires->play(bench::WireAct::Byte, time, bit_, address_, acknowledged);
    const std::uint8_t address = static_cast<std::uint8_t>(address_ >> 1);
    act_trace_ = bench::trace_address(address, read, acknowledged);
    const std::string who = acknowledged ? target_->name : bench::hex_byte(address);
    count_reads();
    if (log_text_.empty()) {
        first_address_ = address;
        log_text_ = "i2c " + who;
    } else {
        log_text_ += " restart";
        if (address != first_address_) log_text_ += " " + who;
    }
    log_text_ += read ? " read" : " write";
    if (!acknowledged) unacknowledged_ = address;
    if (acknowledged && std::find(parties_.begin(), parties_.end(), target_) == parties_.end()) {
        // The chip that this address names sees the start with it.
        parties_.push_back(target_);
        pulse(time, {target_}, bench::Condition::Start);
    }
    status_ = read ? (acknowledged ? status_read_address_ack : status_read_address_nack)
                   : (acknowledged ? status_write_address_ack : status_write_address_nack);
    at(time + 9 * bit_, Step::AddressDone);
}

void Twi::send_data(SimTime time) {
    byte_ = reg(twdr);
    const bool acknowledged = target_ != nullptr;
    if (bench::I2cWires* wires = mcu_.board().wires()) wires->play(bench::WireAct::Byte, time, bit_, byte_, acknowledged);
    act_trace_ = bench::trace_write(byte_, acknowledged);
    log_text_ += " " + bench::hex_byte(byte_);
    status_ = acknowledged ? status_data_ack : status_data_nack;
    if (acknowledged) at(time + 8 * bit_, Step::WriteStrobe);
    else at(time + 9 * bit_, Step::AddressDone);
}

void Twi::receive(SimTime time) {
    status_ = acknowledge_ ? status_read_ack : status_read_nack;
    ++reads_;
    if (target_ == nullptr) {
        // Nobody drives SDA: the byte reads as the pull-up leaves it.
        byte_ = 0xFF;
        if (bench::I2cWires* wires = mcu_.board().wires()) wires->play(bench::WireAct::Byte, time, bit_, byte_, acknowledge_);
        act_trace_ = bench::trace_read(byte_, acknowledge_);
        at(time + 9 * bit_, Step::AddressDone);
        return;
    }
    bus_.begin_read(*target_, time);
    at(time, Step::ReadSample);
}

void Twi::send_stop(SimTime time) {
    stop_at_ = time;
    if (bench::I2cWires* wires = mcu_.board().wires()) wires->play(bench::WireAct::Stop, time, bit_, 0, true);
    pulse(time, parties_, bench::Condition::Stop);
    act_trace_ = bench::trace_stop();
    count_reads();
    at(time + bit_ / 2, Step::StopDone);
}

void Twi::pulse(SimTime time, const std::vector<bench::Chip*>& chips, bench::Condition condition) {
    bus_.raise(condition, chips, time);
    pulsed_ = chips;
    pulsed_condition_ = condition;
    if (!chips.empty()) at(time + bit_ / 2, Step::ConditionEnd);
}

// What the bus shows of an act once its last bit is out, as sigrok's decoder reads it then.
void Twi::complete_act() {
    trace_ += act_trace_;
    act_trace_.clear();
}

// The firmware turned the TWI off during a transaction: the strobes and conditions fall, and
// the bus trace has the transaction as far as it went.
void Twi::abandon(SimTime time) {
    bus_.lower(pulsed_condition_, pulsed_, time);
    pulsed_.clear();
    if (target_ != nullptr) bus_.let_go(*target_, time);
    complete_act();
    mcu_.board().bus_trace(trace_);
    mcu_.board().log().line(time, mcu_.name(), "the TWI was turned off during a transaction");
    trace_.clear();
    log_text_.clear();
    read_text_.clear();
    parties_.clear();
    target_ = nullptr;
}

void Twi::end_of_run(SimTime time) {
    if (!owns_bus_ && !let_go_held_) return;
    mcu_.board().bus_trace(trace_);
    trace_.clear();
    // A firmware that talks on the bus for ever is cut short wherever the run ends: no fault.
    mcu_.board().log().line(time, mcu_.name(), "the run ends during a transaction; the bus trace has it as far as it went");
}

// The bytes read since the last address, as the i2c step writes them: "read 2".
void Twi::count_reads() {
    if (reads_ == 0) return;
    log_text_ += " " + bench::signed_to_text(reads_);
    reads_ = 0;
}

void Twi::run(SimTime time, Step step) {
    switch (step) {
        case Step::Start: begin_start(time); break;
        case Step::Address: send_address(time); break;
        case Step::Data: send_data(time); break;
        case Step::Read: receive(time); break;
        case Step::Stop: send_stop(time); break;
        case Step::StartDone:
        case Step::AddressDone:
            complete_act();
            finish(status_);
            break;
        case Step::WriteStrobe:
            bus_.put_byte(*target_, byte_, time);
            at(time + bit_, Step::WriteStrobeEnd);
            break;
        case Step::WriteStrobeEnd:
            complete_act();
            bus_.end_write(*target_, time);
            at(time, Step::AfterStrobe);  // the chip's HOLD pulse, queued at this instant, first
            break;
        case Step::ReadSample: {
            byte_ = bench::levels_byte(bus_.sample(*target_));
            if (bench::I2cWires* wires = mcu_.board().wires()) wires->play(bench::WireAct::Byte, time, bit_, byte_, acknowledge_);
            act_trace_ = bench::trace_read(byte_, acknowledge_);
            if (read_from_ != target_ || read_text_.empty()) {
                read_text_ += (read_text_.empty() ? "" : "\n") + bench::read_from_text(bench::chip_text(*target_));
                read_from_ = target_;
            }
            read_text_ += " " + bench::hex_byte(byte_);
            at(time + 9 * bit_, Step::ReadStrobeEnd);
            break;
        }
        case Step::ReadStrobeEnd:
            complete_act();
            bus_.end_read(*target_, time);
            at(time, Step::AfterStrobe);
            break;
        case Step::AfterStrobe: await_hold(); break;
        case Step::ConditionEnd:
            bus_.lower(pulsed_condition_, pulsed_, time);
            pulsed_.clear();
            break;
        case Step::Abandon: abandon(time); break;
        case Step::StopDone:
            if (!busy_) break;
            complete_act();
            end_transaction(time);
            break;
    }
}

// TWINT stays clear while the chip holds HOLD high after its strobe.
void Twi::await_hold() {
    if (bus_.holding(*target_)) {
        holding_ = target_;
        bus_.watch(*target_);
        return;
    }
    finish(status_);
}

void Twi::pin_changed(bench::BenchPin& pin, SimTime time) {
    if (holding_ == nullptr || &pin != &holding_->pins.hold() || pin.level() == bench::Level::High) return;
    holding_ = nullptr;
    // Carried on as an event: the pin is still in the middle of its own change.
    at(time, Step::AfterStrobe);
}

// The operation is over: the status in TWSR, a byte read in TWDR, and TWINT set, which
// raises the TWI's interrupt where TWIE is set.
void Twi::finish(std::uint8_t status) {
    busy_ = false;
    reg(twsr) = static_cast<std::uint8_t>(status | (reg(twsr) & prescaler_bits));
    if (status == status_read_ack || status == status_read_nack) reg(twdr) = byte_;
    reg(twcr) |= twint;
    avr_raise_interrupt(mcu_.avr(), vector_);
}

void Twi::end_transaction(SimTime time) {
    busy_ = false;
    owns_bus_ = false;
    parties_.clear();
    target_ = nullptr;
    reg(twcr) &= static_cast<std::uint8_t>(~twsto);
    reg(twsr) = static_cast<std::uint8_t>(status_idle | (reg(twsr) & prescaler_bits));
    mcu_.board().bus_trace(trace_);
    bench::BenchLog& log = mcu_.board().log();
    if (!log_text_.empty()) log.line(time, mcu_.name(), log_text_);
    if (unacknowledged_ >= 0) {
        log.line(time, mcu_.name(), bench::no_acknowledge_text(static_cast<std::uint8_t>(unacknowledged_)));
    }
    unacknowledged_ = -1;
    std::size_t start = 0;
    while (start < read_text_.size()) {
        std::size_t end = read_text_.find('\n', start);
        if (end == std::string::npos) end = read_text_.size();
        log.line(time, mcu_.name(), read_text_.substr(start, end - start));
        start = end + 1;
    }
    trace_.clear();
    log_text_.clear();
    read_text_.clear();
    read_from_ = nullptr;
    mcu_.board().bus_let_go(time, stop_at_);
}

}  // namespace mcu
