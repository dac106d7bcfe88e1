/*
 * Turns a firmware file into the bytes of an AVR's flash, with what the file says of the MCU it is
 * for. The file is read whole, told apart by its first bytes as ELF or Intel HEX, and handed to
 * the parser for that format. Both parsers put their data into the image through one routine,
 * which checks it against the flash size. Failures return false with a phrase in problem, and the
 * image may then be partly filled, so it is of use only after true. Only ELF files fill in the
 * architecture and device.
 */
#include "bench/board/firmware_image.h"

#include "bench/output/text_format.h"
#include "bench/output/whole_file.h"

namespace bench {

namespace {

// ELF numbers: the identification bytes, the machine number that AVR code carries, the
// program header's loadable kind, and where the AVR linker puts what is not flash.
constexpr char elf_magic[] = "\x7F" "ELF";
constexpr std::uint8_t elf_class_32 = 1;
constexpr std::uint8_t elf_little_endian = 1;
constexpr std::uint32_t elf_machine_avr = 83;
constexpr std::uint32_t program_load = 1;
constexpr std::uint32_t avr_data_space = 0x800000;  // RAM, EEPROM (0x810000) and fuses above
constexpr std::uint32_t avr_architecture_mask = 0x7F;  // in the header's flags
constexpr std::uint32_t section_note = 7;

// avr-gcc's device note (.note.gnu.avr.deviceinfo): a note named "AVR" of kind 1 whose
// description holds the memories' starts and sizes, then a table of offsets (its length
// first, in bytes and counting itself) into a string table, the first of them the device's name.
constexpr char device_note_name[] = "AVR";
constexpr std::uint32_t device_note_kind = 1;
constexpr std::size_t device_table_at = 24;

// Intel HEX record kinds.
constexpr int hex_data = 0x00;
constexpr int hex_end = 0x01;
constexpr int hex_segment_address = 0x02;
constexpr int hex_start_segment = 0x03;
constexpr int hex_linear_address = 0x04;
constexpr int hex_start_linear = 0x05;

// Reads size bytes, lowest first, by starting at the last one and shifting up: 53 00 gives 0x53,
// or 83. It does not check bounds, so callers first make sure that at + size lies within bytes.
// The cast keeps a byte of 0x80 or more from being sign-extended where char is signed.
std::uint32_t little(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

std::string size_text(std::uint64_t bytes) { return signed_to_text(static_cast<std::int64_t>(bytes)) + " bytes"; }

// Places size bytes at address, or says that they do not fit.
bool place(FirmwareImage& image, std::uint64_t address, const char* data, std::size_t size, std::uint32_t flash_bytes,
           std::string& problem) {
    // The sum is 64-bit, so an address near the top of 32 bits cannot wrap round and seem to fit.
    // Ending exactly at flash_bytes is allowed: 16 bytes at 32752 fill a 32768-byte flash, at
    // 32760 they are refused.
    if (address + size > flash_bytes) {
        problem = "is too large: it fills flash up to byte " + signed_to_text(static_cast<std::int64_t>(address + size)) +
                  ", and the flash holds " + size_text(flash_bytes);
        return false;
    }
    // Grows only, so pieces may come in any order. Gaps are filled with 0xFF, as erased flash
    // reads, and where pieces overlap the later one wins.
    if (image.flash.size() < address + size) image.flash.resize(static_cast<std::size_t>(address + size), 0xFF);
    for (std::size_t i = 0; i < size; ++i) image.flash[static_cast<std::size_t>(address) + i] = static_cast<std::uint8_t>(data[i]);
    return true;
}

// Rounds up to a multiple of 4, the alignment of a note's name and description: 4 stays 4, 6
// becomes 8.
std::size_t padded(std::size_t size) { return (size + 3) / 4 * 4; }

// The device named by the note's description, or "" where it does not hold one.
std::string device_in_description(const std::string& bytes, std::size_t at, std::size_t size) {
    // The 8 bytes are the table's length and its first offset, both read below.
    if (size < device_table_at + 8) return "";
    const std::size_t table_size = little(bytes, at + device_table_at, 4);
    // Keeps the start of the strings at or before end, so that end - strings below cannot wrap.
    // The length counts its own 4 bytes, so a table with one offset has length 8 and its strings
    // begin 32 bytes into the description.
    if (table_size < 8 || table_size > size - device_table_at) return "";
    const std::size_t strings = at + device_table_at + table_size;
    const std::size_t end = at + size;
    const std::size_t name_offset = little(bytes, at + device_table_at + 4, 4);
    if (name_offset >= end - strings) return "";
    const std::size_t name_at = strings + name_offset;
    const std::size_t name_end = bytes.find('\0', name_at);
    // The terminator must lie inside the description, as find searches on through the rest of the
    // file.
    if (name_end == std::string::npos || name_end >= end) return "";
    return bytes.substr(name_at, name_end - name_at);
}

// The device that the file's AVR note names, or "" without one. A note cut short or out of
// shape names none: the note only narrows which MCU the code is for.
std::string elf_device(const std::string& bytes) {
    // The section header table's offset, entry size and count. These reads rely on parse_elf
    // having checked that the file holds a whole 52-byte ELF header.
    const std::uint64_t table = little(bytes, 32, 4);
    const std::uint64_t entry_size = little(bytes, 46, 2);
    const std::uint64_t entries = little(bytes, 48, 2);
    constexpr std::uint64_t section_header_size = 40;
    // A file without section headers ends here too, as its entry size or count is 0. Past this
    // check, every header field read in the loop lies within bytes.
    if (entry_size < section_header_size || table + entries * entry_size > bytes.size()) return "";
    for (std::uint64_t e = 0; e < entries; ++e) {
        const std::size_t header = static_cast<std::size_t>(table + e * entry_size);
        if (little(bytes, header + 4, 4) != section_note) continue;
        const std::uint64_t offset = little(bytes, header + 16, 4);
        const std::uint64_t size = little(bytes, header + 20, 4);
        if (offset + size > bytes.size()) continue;
        std::size_t at = static_cast<std::size_t>(offset);
        const std::size_t end = static_cast<std::size_t>(offset + size);
        // A note starts with three 4-byte words: name size, description size and kind. Each step
        // below keeps at no greater than end, so the unsigned difference does not wrap.
        while (end - at >= 12) {
            const std::size_t name_size = little(bytes, at, 4);
            const std::size_t description_size = little(bytes, at + 4, 4);
            const std::uint32_t kind = little(bytes, at + 8, 4);
            const std::size_t name_at = at + 12;
            // The plain size is tested first because padding a huge one can wrap where size_t has
            // 32 bits: 0xFFFFFFFF would become 0 and pass. A break gives up this section only;
            // later ones are still searched.
            if (name_size > end - name_at || padded(name_size) > end - name_at) break;
            const std::size_t description_at = name_at + padded(name_size);
            if (description_size > end - description_at) break;
            // sizeof counts the closing NUL, as the note's name size does, so both are 4 for
            // "AVR".
            if (kind == device_note_kind && name_size == sizeof device_note_name &&
                bytes.compare(name_at, name_size, device_note_name, sizeof device_note_name) == 0) {
                return device_in_description(bytes, description_at, description_size);
            }
            // Checked only after the match, so that a section's last note counts even if its
            // padding is missing.
            if (padded(description_size) > end - description_at) break;
            at = description_at + padded(description_size);
        }
    }
    return "";
}

// Expects the magic bytes to have been checked. Class and byte order come first, since the offsets
// and little-endian reads after them hold only for that kind of file.
bool parse_elf(const std::string& bytes, std::uint32_t flash_bytes, FirmwareImage& image, std::string& problem) {
    constexpr std::size_t header_size = 52;
    if (bytes.size() < header_size || static_cast<std::uint8_t>(bytes[4]) != elf_class_32 ||
        static_cast<std::uint8_t>(bytes[5]) != elf_little_endian) {
        problem = "is not AVR code: an ELF file, but not a 32-bit little-endian one as AVR code is";
        return false;
    }
    const std::uint32_t machine = little(bytes, 18, 2);
    if (machine != elf_machine_avr) {
        problem = "is not AVR code: an ELF file for machine " + signed_to_text(machine) + ", where AVR code is machine " +
                  signed_to_text(elf_machine_avr);
        return false;
    }
    const std::uint32_t table = little(bytes, 28, 4);
    const std::uint32_t entry_size = little(bytes, 42, 2);
    const std::uint32_t entries = little(bytes, 44, 2);
    constexpr std::uint32_t program_header_size = 32;
    // Widened to 64 bits so that a large table offset cannot wrap and pass. It bounds the program
    // header reads in the loop.
    if (entries == 0 || entry_size < program_header_size ||
        static_cast<std::uint64_t>(table) + static_cast<std::uint64_t>(entries) * entry_size > bytes.size()) {
        problem = "is not AVR code: an AVR ELF file with no program to load (is it an object file rather than a linked one?)";
        return false;
    }
    image.elf = true;
    // The mask drops the flag bits above the architecture number: 0x85 gives 5.
    image.architecture = static_cast<int>(little(bytes, 36, 4) & avr_architecture_mask);
    image.device = elf_device(bytes);
    bool loaded = false;
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::size_t at = table + static_cast<std::size_t>(e) * entry_size;
        if (little(bytes, at, 4) != program_load) continue;
        const std::uint32_t offset = little(bytes, at + 4, 4);
        const std::uint32_t address = little(bytes, at + 12, 4);  // the load address: flash for .data too
        const std::uint32_t size = little(bytes, at + 16, 4);
        // Size is what the segment takes up in the file, so one that is only zeroed RAM has 0.
        // Addresses from 0x800000 up are not flash and would fail as too large if placed.
        if (size == 0 || address >= avr_data_space) continue;
        if (static_cast<std::uint64_t>(offset) + size > bytes.size()) {
            problem = "is not AVR code: an ELF file cut short (a segment runs past its end)";
            return false;
        }
        if (!place(image, address, bytes.data() + offset, size, flash_bytes, problem)) return false;
        loaded = true;
    }
    if (!loaded) {
        problem = "is not AVR code: an AVR ELF file with nothing for the flash";
        return false;
    }
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads one record a line until the end record; lines after that are not looked at. Addresses are
// base, set by the address records, plus each data record's own 16-bit offset.
bool parse_hex(const std::string& text, std::uint32_t flash_bytes, FirmwareImage& image, std::string& problem) {
    std::uint64_t base = 0;
    int line = 0;
    std::size_t start = 0;
    bool ended = false;
    while (start < text.size() && !ended) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string record = text.substr(start, end - start);
        start = end + 1;
        ++line;
        if (!record.empty() && record.back() == '\r') record.pop_back();
        if (record.empty()) continue;
        const std::string where = "is not AVR code: line " + signed_to_text(line) + " is not an Intel HEX record";
        // A colon and two digits a byte make the length odd, and the five bytes around the data
        // make it at least 11, as in :00000001FF.
        if (record[0] != ':' || record.size() < 11 || record.size() % 2 == 0) {
            problem = where;
            return false;
        }
        std::string data;
        int sum = 0;
        for (std::size_t i = 1; i + 1 < record.size(); i += 2) {
            const int high = hex_digit(record[i]);
            const int low = hex_digit(record[i + 1]);
            if (high < 0 || low < 0) {
                problem = where + " (a character that is not a hex digit)";
                return false;
            }
            data += static_cast<char>(high * 16 + low);
            sum += high * 16 + low;
        }
        const std::size_t count = static_cast<std::uint8_t>(data[0]);
        // The five are length, two of offset, kind and checksum. This must hold before the fields
        // and payload are taken out.
        if (data.size() != count + 5) {
            problem = where + " (its length byte says " + signed_to_text(static_cast<std::int64_t>(count)) + " data bytes)";
            return false;
        }
        // The checksum byte brings the sum of all bytes to a multiple of 256: in :00000001FF, 1 +
        // 255 = 256.
        if ((sum & 0xFF) != 0) {
            problem = where + " (its checksum does not add up)";
            return false;
        }
        const std::uint32_t offset =
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[1]) << 8 | static_cast<std::uint8_t>(data[2]));
        const int kind = static_cast<std::uint8_t>(data[3]);
        const std::string payload = data.substr(4, count);
        switch (kind) {
            case hex_data:
                if (!place(image, base + offset, payload.data(), payload.size(), flash_bytes, problem)) return false;
                break;
            case hex_end: ended = true; break;
            case hex_segment_address:
            case hex_linear_address:
                if (count != 2) {
                    problem = where + " (an address record of " + signed_to_text(static_cast<std::int64_t>(count)) + " bytes)";
                    return false;
                }
                // A segment counts in 16-byte steps, a linear address gives the upper 16 bits:
                // segment 0x1000 and linear 0x0001 both give base 0x10000. It holds until the next
                // address record.
                base = static_cast<std::uint64_t>(static_cast<std::uint8_t>(payload[0]) << 8 | static_cast<std::uint8_t>(payload[1]))
                       << (kind == hex_segment_address ? 4 : 16);
                break;
            case hex_start_segment:
            case hex_start_linear: break;  // where a loader would jump; the MCU starts at its reset vector
            default:
                problem = where + " (record kind " + signed_to_text(kind) + ")";
                return false;
        }
    }
    if (image.flash.empty()) {
        problem = "is not AVR code: an Intel HEX file with no data";
        return false;
    }
    return true;
}

}  // namespace

bool parse_firmware(const std::string& bytes, std::uint32_t flash_bytes, FirmwareImage& image, std::string& problem) {
    // Clears whatever an earlier load left, since the parsers only add to the flash.
    image = FirmwareImage{};
    if (bytes.rfind(elf_magic, 0) == 0) return parse_elf(bytes, flash_bytes, image, problem);
    // Blank space is skipped ahead of HEX only; ELF must start at the first byte. An empty file
    // finds nothing here and is refused below.
    std::size_t first = bytes.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && bytes[first] == ':') return parse_hex(bytes.substr(first), flash_bytes, image, problem);
    problem = "is not AVR code: neither an ELF file nor Intel HEX";
    return false;
}

bool load_firmware(const std::string& path, std::uint32_t flash_bytes, FirmwareImage& image, std::string& problem) {
    std::string bytes;
    std::string reason;
    switch (read_file_up_to(path, max_firmware_file, bytes, reason)) {
        case FileRead::Failed: problem = "cannot be read: " + reason; return false;
        // The size is written out in the text, so it has to change along with max_firmware_file.
        case FileRead::TooLarge: problem = "is too large: more than 16 MiB, far more than any AVR's flash"; return false;
        case FileRead::Read: break;
    }
    return parse_firmware(bytes, flash_bytes, image, problem);
}

}  // namespace bench
