#include <gtest/gtest.h>

#include <string>

#include "registers/register_table.h"

namespace {

using namespace mcp23016;

// The chip's register names by index, written out here apart from the table.
const char* const chip_names[register_count] = {"GP0",   "GP1",    "OLAT0",   "OLAT1",
                                                "IPOL0", "IPOL1",  "IODIR0",  "IODIR1",
                                                "INTCAP0", "INTCAP1", "IOCON0", "IOCON1"};

// The table is indexed by register: the engine finds an entry by the pointer.
TEST(RegisterTable, EachEntryStandsAtItsIndexUnderTheChipsName) {
    for (std::uint8_t index = 0; index < register_count; ++index) {
        const RegisterEntry* entry = register_at(index);
        ASSERT_NE(entry, nullptr) << int(index);
        EXPECT_EQ(entry->index, index);
        EXPECT_STREQ(entry->name, chip_names[index]);
        EXPECT_EQ(find_register(chip_names[index]), entry) << chip_names[index];
    }
}

TEST(RegisterTable, IndicesBeyondTheFileHaveNoEntry) {
    for (int index = register_count; index < 256; ++index) {
        EXPECT_EQ(register_at(static_cast<std::uint8_t>(index)), nullptr) << index;
    }
}

TEST(RegisterTable, NamesAreFoundExactlyAndInUpperCaseOnly) {
    for (const char* name : {"gp0", "Olat0", "GP2", "OLAT", "OLAT0 ", " OLAT0", "", "INTCAP01"}) {
        EXPECT_EQ(find_register(name), nullptr) << '"' << name << '"';
    }
}

}  // namespace
