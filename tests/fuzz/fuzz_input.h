#pragma once

// The fuzz targets' reading of their input.

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Takes bytes off the front of the input; past its end every byte reads as 0.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    bool empty() const { return size == 0; }
    std::uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(u16() | (static_cast<std::uint32_t>(u16()) << 16)); }
};

}  // namespace fuzz
