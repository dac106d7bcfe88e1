#pragma once

#include <cstdint>

#include "host/model_interface.h"
#include "host/sim_time.h"

namespace host {

class HostInstance;

// The simulation kernel: time-ordered events and halting the run.
class HostCircuit {
public:
    // The model's on_callback(time, id) runs once, at time.
    virtual void schedule_callback(SimTime time, ModelInterface* model, std::int32_t id) = 0;
    virtual void break_simulation(HostInstance* instance, const char* text) = 0;
    // handler(time, id) runs at first, then every period; the result is the host's own handle.
    virtual void* schedule_periodic(SimTime first, SimTime period, ModelInterface* model,
                                    ModelHandler handler, std::int32_t id) = 0;

protected:
    ~HostCircuit() = default;
};

}  // namespace host
