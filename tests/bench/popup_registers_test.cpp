/*
 * Reads register values back out of the text rows of a popup. One test builds a full popup from
 * the register table and looks up each name in it; the other feeds single rows, well and badly
 * formed, and checks that a refused row leaves the caller's value alone.
 */
#include "bench/circuit/popup_registers.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "registers/register_table.h"

namespace {

// The chip's popup as its rows read, each register holding a value of its own.
std::vector<std::string> popup_rows() {
    std::vector<std::string> rows = {"PORTS:"};
    for (const mcp23016::RegisterEntry& entry : mcp23016::register_table) {
        // IPOL0 opens the second block, so a blank row and its heading go in before it.
        if (entry.index == mcp23016::IPOL0) rows.insert(rows.end(), {"", "REGISTERS:"});
        // Gives each register a different value: index 3 makes 0x30 + 0x0F - 3 = 0x3C. A lookup
        // that lands on a neighbouring row therefore shows up.
        unsigned value = 0x10u * entry.index + 0x0Fu - entry.index;
        char row[64];
        std::snprintf(row, sizeof row, "%8s:%*s%-3u $%02X %%00000000", entry.name, 8 - static_cast<int>(std::string(entry.name).size()) + 4, "", value, value);
        rows.push_back(row);
    }
    return rows;
}

TEST(PopupRegisters, EveryRegisterIsReadFromItsOwnRow) {
    const std::vector<std::string> rows = popup_rows();
    for (const mcp23016::RegisterEntry& entry : mcp23016::register_table) {
        std::uint8_t value = 0;
        ASSERT_TRUE(bench::register_from_popup(rows, entry.name, value)) << entry.name;
        EXPECT_EQ(value, 0x10u * entry.index + 0x0Fu - entry.index) << entry.name;
    }
}

struct RowCase {
    const char* row;
    bool found;
    std::uint8_t value;
};

class PopupRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(PopupRow, TakesTheDollarFieldOfTheNamedRowOnly) {
    const RowCase& c = GetParam();
    // A marker that no row holds, so a write on a failed lookup would be noticed.
    std::uint8_t value = 0x77;
    EXPECT_EQ(bench::register_from_popup({"PORTS:", c.row}, "GP1", value), c.found) << c.row;
    EXPECT_EQ(value, c.found ? c.value : 0x77) << c.row;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PopupRow,
    ::testing::Values(RowCase{"     GP1:    90  $5A %01011010", true, 0x5A},
                      RowCase{"GP1: $ff", true, 0xFF},
                      RowCase{"     GP0:    90  $5A %01011010", false, 0},  // another register
                      RowCase{"   XGP1:    90  $5A", false, 0},            // not the row's first word
                      RowCase{"     GP1:    90  $5", false, 0},             // one digit
                      RowCase{"     GP1:    90  $5AB", false, 0},           // three
                      RowCase{"     GP1:    90  $G0", false, 0},
                      RowCase{"     GP1:    90", false, 0},
                      RowCase{"", false, 0}));

}  // namespace
