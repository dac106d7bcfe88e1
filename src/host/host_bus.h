#pragma once

#include <cstdint>

#include "host/model_interface.h"
#include "host/sim_time.h"

namespace host {

// Eight pins of the part read or driven as one byte; bit i is pin prefix+i.
class HostBus {
public:
    virtual void attach_model(ModelInterface* model, std::int32_t flags) = 0;
    virtual void drive_value(SimTime time, std::int32_t value) = 0;
    virtual std::int32_t read_value() = 0;

protected:
    ~HostBus() = default;
};

}  // namespace host
