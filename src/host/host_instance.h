#pragma once

#include <cstdarg>
#include <cstdint>

#include "host/host_bus.h"
#include "host/host_pin.h"
#include "host/host_popup.h"
#include "host/popup_descriptor.h"

namespace host {

// The placed part: its properties, pins, buses, popup and the simulation log.
class HostInstance {
public:
    virtual double read_real_property(const char* name, double default_value) = 0;
    virtual std::int32_t read_bool_property(const char* name, std::int32_t default_value) = 0;
    virtual std::int32_t read_int_property(const char* name, std::int32_t default_value) = 0;
    virtual HostPin* find_pin(const char* name, std::int32_t flags) = 0;
    virtual HostPopup* create_popup(PopupDescriptor* descriptor) = 0;
    virtual HostBus* find_bus(const char* prefix, std::int32_t first_index, std::int32_t width,
                              std::int32_t flags) = 0;
    // One log line; format is expanded printf-style with args.
    virtual void log_message(std::int32_t kind, const char* format, va_list args) = 0;

protected:
    ~HostInstance() = default;
};

}  // namespace host
