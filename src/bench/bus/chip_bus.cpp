/*
 * Carries out a master's bus acts as level changes on a chip's decoded pins. Nothing here
 * schedules or waits: the master passes the time and spaces the calls, put_byte before end_write,
 * and begin_read before sample and end_read. The only state is the listener and the list of chips
 * it already hears.
 */
#include "bench/bus/chip_bus.h"

#include <algorithm>

namespace bench {

BenchPin& condition_pin(Chip& chip, Condition condition) {
    switch (condition) {
        case Condition::Restart: return chip.pins.sr();
        case Condition::Stop: return chip.pins.p();
        case Condition::Start: break;
    }
    return chip.pins.s();
}

std::uint8_t levels_byte(const std::string& levels) {
    std::uint8_t byte = 0;
    // The first character ends up as bit 7: "01011010" gives 0x5A. Any character but '0' counts as
    // 1.
    for (char level : levels) byte = static_cast<std::uint8_t>(byte << 1 | (level == '0' ? 0 : 1));
    return byte;
}

void ChipBus::raise(Condition condition, const std::vector<Chip*>& chips, SimTime time) {
    for (Chip* chip : chips) raise(condition, *chip, time);
}

void ChipBus::lower(Condition condition, const std::vector<Chip*>& chips, SimTime time) {
    for (Chip* chip : chips) lower(condition, *chip, time);
}

void ChipBus::raise(Condition condition, Chip& chip, SimTime time) {
    condition_pin(chip, condition).set_external(Drive::High, time);
}

void ChipBus::lower(Condition condition, Chip& chip, SimTime time) {
    condition_pin(chip, condition).set_external(Drive::Low, time);
}

void ChipBus::put_byte(Chip& chip, std::uint8_t byte, SimTime time) {
    // DI is set before the strobe rises, so the byte already stands there at the edge.
    chip.pins.di().set_external(byte, time);
    chip.pins.di_s().set_external(Drive::High, time);
}

void ChipBus::end_write(Chip& chip, SimTime time) { chip.pins.di_s().set_external(Drive::Low, time); }

void ChipBus::begin_read(Chip& chip, SimTime time) { chip.pins.do_s().set_external(Drive::High, time); }

std::string ChipBus::sample(Chip& chip) const { return chip.pins.dout().levels(); }

void ChipBus::end_read(Chip& chip, SimTime time) { chip.pins.do_s().set_external(Drive::Low, time); }

bool ChipBus::holding(Chip& chip) const { return chip.pins.hold().level() == Level::High; }

void ChipBus::watch(Chip& chip) {
    // I2cMaster::start calls this for its chips at each transaction; without the check the
    // listener would be added again each time.
    if (std::find(watched_.begin(), watched_.end(), &chip) != watched_.end()) return;
    chip.pins.hold().add_listener(hold_listener_);
    watched_.push_back(&chip);
}

void ChipBus::let_go(Chip& chip, SimTime time) {
    end_write(chip, time);
    end_read(chip, time);
}

}  // namespace bench
