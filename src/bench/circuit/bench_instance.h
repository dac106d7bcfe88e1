#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bench/circuit/event_kernel.h"
#include "bench/circuit/part_pins.h"
#include "bench/circuit/popup_screen.h"
#include "bench/output/bench_log.h"
#include "host/host_instance.h"

namespace bench {

// A property of the placed part as the scenario's chip line gives it.
struct Property {
    std::string name;
    std::string value;
    int line = 0;
    int column = 0;       // where the value starts
    bool read = false;
    int name_column = 0;  // where the name starts
};

// Something wrong that the chip's requests revealed: a scenario's property value of the
// wrong kind, or a pin, bus or popup that this part cannot give.
struct SetupProblem {
    bool scenario_fault;  // true: the scenario's text is wrong; false: the chip asked wrongly
    std::string text;
};

// The placed part as the chip sees it: its properties, pins, buses, popup and the log.
class BenchInstance final : public host::HostInstance {
public:
    BenchInstance(std::string chip_name, std::string scenario_file, std::vector<Property> properties,
                  PartPins* pins, BenchLog* log, EventKernel* kernel);

    double read_real_property(const char* name, double default_value) override;
    std::int32_t read_bool_property(const char* name, std::int32_t default_value) override;
    std::int32_t read_int_property(const char* name, std::int32_t default_value) override;
    host::HostPin* find_pin(const char* name, std::int32_t flags) override;
    host::HostPopup* create_popup(host::PopupDescriptor* descriptor) override;
    host::HostBus* find_bus(const char* prefix, std::int32_t first_index, std::int32_t width,
                            std::int32_t flags) override;
    void log_message(std::int32_t kind, const char* format, va_list args) override;

    PopupScreen* popup() { return popup_.get(); }
    const std::vector<SetupProblem>& problems() const { return problems_; }
    // Once the chip has read its properties: each given property that it never asked for
    // is a problem that names the nearest name it asked for, or all of them.
    void check_unread_properties();
    const std::vector<Property>& properties() const { return properties_; }
    const std::string& chip_name() const { return chip_name_; }

private:
    Property* property(const char* name);
    std::string where(const Property& property) const;

    std::string chip_name_;
    std::string scenario_file_;
    std::vector<Property> properties_;
    PartPins* pins_;
    BenchLog* log_;
    EventKernel* kernel_;
    std::unique_ptr<PopupScreen> popup_;
    std::vector<SetupProblem> problems_;
    std::vector<std::string> asked_;  // every property name the chip asked for, in order
    // Handed out for a pin or bus that the part does not have, so that a chip that does
    // not test its handles keeps running until the bench stops after setup.
    PinContext spare_context_;
    std::unique_ptr<BenchPin> spare_pin_;
    std::unique_ptr<BenchBus> spare_bus_;
};

}  // namespace bench
