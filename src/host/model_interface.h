#pragma once

#include <cstdint>

#include "host/sim_time.h"

namespace host {

class HostInstance;
class HostCircuit;

// The operations table that the host calls on every model object. The table crosses the
// library boundary, so it holds no data, no overloads and no virtual destructor; objects go
// back through the library's own release function, never through delete on this type.
class ModelInterface {
public:
    virtual std::int32_t probe(std::int32_t value) = 0;
    virtual void bind_to_host(HostInstance* instance, HostCircuit* circuit) = 0;
    virtual void on_run_event(std::int32_t mode) = 0;
    virtual void on_notice(SimTime time, std::int32_t value) = 0;
    virtual std::int32_t on_query(SimTime time, std::int32_t value) = 0;
    virtual void on_step(SimTime time, std::int32_t mode) = 0;
    virtual void on_callback(SimTime time, std::int32_t id) = 0;
    virtual std::int32_t on_final_query(std::int32_t value) = 0;

protected:
    ~ModelInterface() = default;
};

// A member operation of the model that the host calls back, always on the model object it
// was handed with: pin-change handlers get (time, value), periodic handlers (time, id).
using ModelHandler = void (ModelInterface::*)(SimTime time, std::int32_t value);

}  // namespace host
