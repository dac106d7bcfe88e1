#pragma once

// An AVR firmware file as the Arduino tools write it, an ELF file or Intel HEX, read into
// the bytes of the flash that it fills. Read and checked when the scenario is, so that a
// firmware that is missing, is not AVR code or does not fit is an error at its line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct FirmwareImage {
    std::vector<std::uint8_t> flash;  // from address 0, as long as the highest byte loaded
    bool elf = false;                 // an ELF file rather than Intel HEX
    int architecture = 0;             // an ELF file's AVR architecture (5: avr5), 0 unknown
    std::string device;               // the MCU an ELF file's device note names ("atmega328p"), or ""
};

// The largest firmware file read: an AVR's flash is 256 KiB at most, as Intel HEX some 720 KiB.
constexpr std::size_t max_firmware_file = std::size_t{16} << 20;

// Reads the file into image for a flash of flash_bytes; on failure answers false with why,
// in words that follow "the firmware FILE ...": "does not exist", "is not AVR code: ...",
// "is too large: ...".
bool load_firmware(const std::string& path, std::uint32_t flash_bytes, FirmwareImage& image, std::string& problem);

// The same on the file's bytes already read.
bool parse_firmware(const std::string& bytes, std::uint32_t flash_bytes, FirmwareImage& image, std::string& problem);

}  // namespace bench
