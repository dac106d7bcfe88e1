#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/expander_model.h"
#include "support/bus_master.h"
#include "support/part_host.h"

namespace testing_host {

// A part host that writes every call the chip makes, in order, into `calls` as one line:
// the operation, the object's name and the arguments, e.g. "set_state HOLD 0 0 0 -1".

struct PeriodicEvent {
    SimTime first;
    SimTime period;
    host::ModelInterface* model;
    host::ModelHandler handler;
    std::int32_t id;
};

// What the chip last printed into the popup.
struct PopupRecord {
    std::string last_format;
    std::vector<int> last_values;  // one int for every conversion of the format
};

class RecordingHost final : public PartHost, private CallObserver {
public:
    RecordingHost() { observer = this; }

    // Sets a pin's level and calls its change handler, as the host does on a pin change.
    void change(const char* name, SimTime time, bool high);
    // Runs the n-th periodic event the model scheduled, at time.
    void fire_periodic(std::size_t n, SimTime time);

    // Calls recorded since the last clear, and the log lines expanded printf-style.
    std::vector<std::string> calls;
    std::vector<std::string> log_lines;
    std::vector<PeriodicEvent> periodic;
    PopupRecord popup_window;
    host::PopupDescriptor last_descriptor = {};
    std::string last_caption;
    void clear() {
        calls.clear();
        log_lines.clear();
    }
    // The recorded calls whose line starts with prefix.
    std::vector<std::string> calls_starting(const std::string& prefix) const;

private:
    void on_call(const HostCall& call) override;
};

// A model bound to a recording host with the given integer properties, calls cleared, and a
// bus master on it.
struct BoundModel {
    RecordingHost host;
    mcp23016::ExpanderModel model;
    BusMaster master{host};
    explicit BoundModel(const std::map<std::string, std::int32_t>& properties = {},
                        std::optional<double> clock_hz = std::nullopt);

    SimTime write(SimTime start, std::uint8_t command, const std::vector<std::uint8_t>& data) {
        return master.write(start, command, data);
    }
    std::vector<std::uint8_t> read(SimTime start, std::uint8_t command, int count) {
        return master.read(start, command, count);
    }
};

std::string pin_state_text(host::PinState state);

}  // namespace testing_host
