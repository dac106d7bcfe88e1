/*
 * Passes one chip's requests for time and breaks on to the shared event kernel. One-shot callbacks
 * go through relays, while a periodic event is an entry kept here that queues itself again
 * whenever it fires. A break is counted in the shared record and then either logged or made to
 * halt the run.
 */
#include "bench/circuit/bench_circuit.h"

#include "bench/output/text_format.h"
#include "bench/output/units.h"

namespace bench {

BenchCircuit::BenchCircuit(std::string chip_name, EventKernel* kernel, BenchLog* log,
                           BreakRecord* breaks, PartPins* pins)
    : chip_name_(std::move(chip_name)), kernel_(kernel), log_(log), breaks_(breaks), pins_(pins) {}

void BenchCircuit::schedule_callback(SimTime time, host::ModelInterface* model, std::int32_t id) {
    // A repeat request from the last model goes straight to its relay. A null model always takes
    // the general path below.
    if (model != nullptr && model == relays_.last_model()) {
        kernel_->schedule(time, relays_.last_relay(), id);
        return;
    }
    relays_.schedule(*kernel_, time, model, id);
}

void BenchCircuit::break_simulation(host::HostInstance*, const char* text) {
    ++breaks_->count;
    std::string message = "break: " + std::string(text == nullptr ? "" : text);
    if (breaks_->continue_on_break) {
        log_->line(kernel_->now(), chip_name_, message + " (run goes on)");
        return;
    }
    log_->failure(kernel_->now(), chip_name_, message);
    breaks_->halted = true;
    breaks_->halted_at = kernel_->now();
    kernel_->halt();
    // The halt leaves the present's queued events unrun; a change made at once waits too.
    if (pins_ != nullptr) pins_->take_back_made_at_once();
}

void* BenchCircuit::schedule_periodic(SimTime first, SimTime period, host::ModelInterface* model,
                                      host::ModelHandler handler, std::int32_t id) {
    if (model == nullptr || handler == nullptr) return nullptr;
    if (period <= 0) {
        // Would run forever at one instant; the run could never move on.
        log_->count_warning();
        log_->failure(kernel_->now(), chip_name_,
                      "warning: periodic event " + signed_to_text(id) + " with period " +
                          time_text(period) + " ignored");
        return nullptr;
    }
    // The kernel and the caller keep this entry's address, and a deque does not move its elements
    // when it grows at the end.
    periodic_.emplace_back();
    Periodic& entry = periodic_.back();
    entry.kernel = kernel_;
    entry.model = model;
    entry.handler = handler;
    entry.period = period;
    entry.id = id;
    // The address of the listener field is stored, not its value, so a listener set later also
    // reaches entries that already exist.
    entry.listener = &periodic_listener_;
    kernel_->schedule(first, &entry, 0);
    return &entry;
}

}  // namespace bench
