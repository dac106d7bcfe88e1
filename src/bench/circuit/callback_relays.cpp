/*
 * Queues a model's callback on its relay, found by linear search or added at the first request.
 */
#include "bench/circuit/callback_relays.h"

namespace bench {

void CallbackRelays::schedule(EventKernel& kernel, SimTime time, host::ModelInterface* model,
                              std::int32_t id) {
    if (model == nullptr) return;
    Relay* found = nullptr;
    for (Relay& relay : relays_) {
        if (relay.model == model) {
            found = &relay;
            break;
        }
    }
    if (found == nullptr) {
        // Growing a deque at its end moves no element, so relay pointers in queued events stay
        // valid.
        found = &relays_.emplace_back();
        found->model = model;
    }
    last_model_ = model;
    last_relay_ = found;
    kernel.schedule(time, found, id);
}

}  // namespace bench
