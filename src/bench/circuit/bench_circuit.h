#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "bench/circuit/callback_relays.h"
#include "bench/circuit/event_kernel.h"
#include "bench/circuit/part_pins.h"
#include "bench/output/bench_log.h"
#include "host/host_circuit.h"

namespace bench {

// How a diagnostic break ends up: it halts the run unless the user asked to go on.
struct BreakRecord {
    bool continue_on_break = false;
    std::uint64_t count = 0;
    bool halted = false;
    SimTime halted_at = 0;
};

// Told after each periodic event of a chip's (its port sampling) has run.
class PeriodicListener {
public:
    virtual void periodic_event_ran(SimTime time) = 0;

protected:
    ~PeriodicListener() = default;
};

// The simulation kernel as one chip sees it: one-shot callbacks, periodic events, breaks.
class BenchCircuit final : public host::HostCircuit {
public:
    BenchCircuit(std::string chip_name, EventKernel* kernel, BenchLog* log, BreakRecord* breaks,
                 PartPins* pins = nullptr);

    void schedule_callback(SimTime time, host::ModelInterface* model, std::int32_t id) override;
    void break_simulation(host::HostInstance* instance, const char* text) override;
    void* schedule_periodic(SimTime first, SimTime period, host::ModelInterface* model,
                            host::ModelHandler handler, std::int32_t id) override;

    // One listener to every periodic event, from now on; none by default.
    void set_periodic_listener(PeriodicListener* listener) { periodic_listener_ = listener; }
    bool has_periodic_listener() const { return periodic_listener_ != nullptr; }

private:
    // One queue entry, re-armed each period rather than laid out ahead.
    struct Periodic final : EventTarget {
        EventKernel* kernel = nullptr;
        host::ModelInterface* model = nullptr;
        host::ModelHandler handler = nullptr;
        SimTime period = 0;
        std::int32_t id = 0;
        PeriodicListener* const* listener = nullptr;
        void fire(SimTime time, std::int64_t) override {
            kernel->schedule_after(time, period, this, 0);
            (model->*handler)(time, id);
            if (*listener != nullptr) (*listener)->periodic_event_ran(time);
        }
    };

    std::string chip_name_;
    EventKernel* kernel_;
    BenchLog* log_;
    BreakRecord* breaks_;
    PartPins* pins_;
    CallbackRelays relays_;
    std::deque<Periodic> periodic_;
    PeriodicListener* periodic_listener_ = nullptr;
};

}  // namespace bench
