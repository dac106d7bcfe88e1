/*
 * Lets a model read a pin's level, drive it at a given simulation time and register a member
 * function for its changes.
 */
#pragma once

#include <cstdint>

#include "host/model_interface.h"
#include "host/pin_state.h"
#include "host/sim_time.h"

namespace host {

// One pin of the placed part.
class HostPin {
public:
    virtual std::int32_t is_high() = 0;
    virtual std::int32_t is_low() = 0;
    virtual void set_state(SimTime time, std::int32_t reserved_a, std::int32_t reserved_b,
                           PinState state) = 0;
    virtual void set_state_timed(SimTime time, SimTime timing_a, SimTime timing_b,
                                 SimTime timing_c, PinState state) = 0;
    virtual void set_change_handler(ModelInterface* model, ModelHandler handler) = 0;

protected:
    // Protected and non-virtual, so a model cannot delete a pin through this type.
    ~HostPin() = default;
};

}  // namespace host
