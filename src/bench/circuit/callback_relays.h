#pragma once

#include <cstdint>
#include <deque>

#include "bench/circuit/event_kernel.h"
#include "host/model_interface.h"

namespace bench {

// The kernel's way to a model's on_callback: one relay per model object that asked for a
// callback, the relay's event argument the callback's id.
class CallbackRelays {
public:
    // The model that asked last and its relay: a chip's model asks at every clock edge, and
    // nearly always it is the same model.
    const host::ModelInterface* last_model() const { return last_model_; }
    EventTarget* last_relay() const { return last_relay_; }

    // A callback for a model other than the last (or none, which is ignored): its relay found
    // or made first. In a file of its own, so that the usual request needs no call.
    void schedule(EventKernel& kernel, SimTime time, host::ModelInterface* model, std::int32_t id);

private:
    struct Relay final : EventTarget {
        host::ModelInterface* model = nullptr;
        void fire(SimTime time, std::int64_t arg) override {
            model->on_callback(time, static_cast<std::int32_t>(arg));
        }
    };

    std::deque<Relay> relays_;
    const host::ModelInterface* last_model_ = nullptr;
    EventTarget* last_relay_ = nullptr;
};

}  // namespace bench
