#include <cstddef>

#include "host/host_codes.h"
#include "model/expander_model.h"
#include "registers/register_table.h"

namespace mcp23016 {

namespace {

// The popup's whole content, built from the register table when the library is compiled:
// under its heading, one row per register, a red label whose colon stands in column 8, then
// the value in blue in decimal at column 13, hexadecimal at 17 and binary at 21. Each value
// is one printf conversion, so a refresh passes every register three times.
template <std::size_t capacity>
struct LayoutText {
    char chars[capacity] = {};
    std::size_t length = 0;

    constexpr void add(const char* text) {
        for (; *text != '\0'; ++text) {
            if (length < capacity) chars[length] = *text;
            ++length;
        }
    }
    constexpr void add(unsigned number) {
        if (number >= 10) add(number / 10);
        const char digit[2] = {static_cast<char>('0' + number % 10), '\0'};
        add(digit);
    }
    // "{row, column}", written without the blank once the row has two digits.
    constexpr void position(unsigned row, unsigned column) {
        add("{");
        add(row);
        add(row < 10 ? ", " : ",");
        add(column);
        add("}");
    }
};

constexpr unsigned label_width = 8;  // "INTCAP0:", the longest label

constexpr unsigned name_length(const char* name) {
    unsigned length = 0;
    while (name[length] != '\0') ++length;
    return length;
}

template <std::size_t capacity>
constexpr LayoutText<capacity> write_layout() {
    LayoutText<capacity> layout;
    for (const RegisterEntry& entry : register_table) {
        const unsigned row = entry.popup.row;
        if (entry.popup.heading != nullptr) {
            layout.add("{F=BLUE}{");
            layout.add(row - 1);
            layout.add(",0}");
            layout.add(entry.popup.heading);
        }
        const unsigned label_length = name_length(entry.name) + 1;
        layout.add("{F=RED}");
        layout.position(row, label_width - label_length + 1);
        layout.add(entry.name);
        layout.add(":");
        for (unsigned column = label_length; column < label_width; ++column) layout.add(" ");
        layout.add("{F=BLUE}");
        layout.position(row, 13);
        layout.add("%d  ");
        layout.position(row, 17);
        layout.add("$%02X ");
        layout.position(row, 21);
        layout.add(entry.popup.bits == PopupBits::All ? "%%%08b" : "%%xxxxxxx%01b");
    }
    return layout;
}

constexpr std::size_t layout_length = write_layout<2048>().length;
constexpr auto popup_layout = write_layout<layout_length + 1>();

}  // namespace

void ExpanderModel::on_run_event(std::int32_t mode) {
    if ((mode != host::run_event_paused && mode != host::run_event_stopped) || popup == nullptr) {
        return;
    }
    int values[3 * register_count];
    for (unsigned index = 0; index < register_count; ++index) {
        values[3 * index] = regs[index];
        values[3 * index + 1] = regs[index];
        values[3 * index + 2] = regs[index];
    }
    popup->print(popup_layout.chars, values[0], values[1], values[2], values[3], values[4],
                 values[5], values[6], values[7], values[8], values[9], values[10], values[11],
                 values[12], values[13], values[14], values[15], values[16], values[17],
                 values[18], values[19], values[20], values[21], values[22], values[23],
                 values[24], values[25], values[26], values[27], values[28], values[29],
                 values[30], values[31], values[32], values[33], values[34], values[35]);
}

}  // namespace mcp23016
