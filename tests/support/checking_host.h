#pragma once

#include <cstdint>

#include "model/expander_model.h"
#include "support/part_host.h"

namespace checking {

// The part host's pins, buses and properties, by their names here too.
using namespace testing_host;

// A part host that checks every call the chip makes against what a host may rely on, and
// stops the process with a message at the first call that breaks a rule (a fuzzer reports
// that as a finding). Like its base it allocates nothing, so the allocation test can run the
// chip against it too.

[[noreturn]] void fail(const char* what, long long a = 0, long long b = 0);
inline void check(bool ok, const char* what, long long a = 0, long long b = 0) {
    if (!ok) fail(what, a, b);
}

// What the chip did during one host event, for the checks that follow it.
struct EventRecord {
    int host_calls = 0;
    int port_drives = 0;  // set_state_timed calls
    int do_drives = 0;
    std::int32_t do_value = 0;
    int int_drives = 0;
    host::PinState int_state = host::PinState::Released;
    int tp_drives = 0;
    host::PinState tp_state = host::PinState::Released;
    int hold_drives = 0;
    SimTime hold_time[2] = {0, 0};
    host::PinState hold_state[2] = {host::PinState::Released, host::PinState::Released};
    int callbacks_scheduled = 0;
    int periodic_scheduled = 0;
    int log_lines = 0;
    int breaks = 0;
    int popup_prints = 0;
};

class ChipHost final : public PartHost, private CallObserver {
public:
    enum class Phase { Created, Binding, Bound };

    ChipHost() { observer = this; }

    // Binds the chip, checking what setup leaves behind.
    void bind(mcp23016::ExpanderModel* model);

    Phase phase = Phase::Created;
    mcp23016::ExpanderModel* model = nullptr;
    EventRecord last;  // since the latest begin_event

    // Totals over the chip's life.
    std::uint64_t total_log_lines = 0;
    std::uint64_t total_breaks = 0;

    char last_log_line[2048] = {};

private:
    void on_event(SimTime time) override;
    void on_call(const HostCall& call) override;
    void check_pin_call(const HostCall& call);
    void check_setup_call(const HostCall& call);
    void check_run_call(const HostCall& call);
};

}  // namespace checking
