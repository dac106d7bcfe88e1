#pragma once

#include <cstdint>

namespace host {

// Handed to HostInstance::create_popup. The three codes mean what the host says they mean.
struct PopupDescriptor {
    std::int32_t first_code;
    std::int32_t second_code;
    const char* caption;
    std::int32_t width;   // text columns
    std::int32_t height;  // text rows
    std::int32_t last_code;
};

}  // namespace host
