#include "host/host_codes.h"
#include "host/pin_state.h"
#include "host/sim_time.h"
#include "model/event_ids.h"
#include "model/expander_model.h"

namespace mcp23016 {

// The square wave on TP is a chain of one-shot callbacks, one edge per half period, the
// first edge low.
void ExpanderModel::start_clock(SimTime time) {
    if (tp_enabled == 0) {
        return;
    }
    circuit->schedule_callback(host::time_after(time, half_period), this, clock_edge_id);
    if (trace_main.level >= trace_threshold) {
        trace_main.print("Clock enabled on TP");
    }
}

void ExpanderModel::on_callback(SimTime time, std::int32_t id) {
    // tp_enabled is set only by bind_to_host, so a clock that runs has its host handles.
    if (id != clock_edge_id || tp_enabled == 0) {
        return;
    }
    pin_tp->set_state(time, host::set_state_reserved, host::set_state_reserved,
                      tp_level != 0 ? host::PinState::DriveHigh : host::PinState::DriveLow);
    tp_level = tp_level == 0 ? 1 : 0;
    circuit->schedule_callback(host::time_after(time, half_period), this, clock_edge_id);
}

}  // namespace mcp23016
