#pragma once

#include <cstdint>

namespace host {

// The modes of ModelInterface::on_step that a model tells apart; the host uses others too,
// each meaning only that the circuit has settled.
constexpr std::int32_t step_start = 1;             // the run starts: timing begins
constexpr std::int32_t step_take_references = 2;   // the settled inputs are the references

// The run events of ModelInterface::on_run_event after which a part shows its state: the
// run paused and the run stopped.
constexpr std::int32_t run_event_paused = 2;
constexpr std::int32_t run_event_stopped = 4;

// What a model passes for the two reserved arguments of HostPin::set_state.
constexpr std::int32_t set_state_reserved = 0;

// The kind of every line a model writes into the simulation log.
constexpr std::int32_t log_kind = 84;

}  // namespace host
