/*
 * Prints formatted text into a fixed grid of characters and compares the rows that come out. A
 * mark such as {1, 13} moves to a row and column, both counted from 0, and {F=RED} sets a colour;
 * neither takes up a cell. What one print wrote stays until a later print overwrites it, and rows
 * come back without trailing blanks.
 */
#include "bench/circuit/popup_screen.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bench::PopupScreen;

// The chip's register layout, as it hands it to print.
const char* const register_layout =
    "{F=BLUE}{0,0}PORTS:{F=RED}{1, 5}GP0:    {F=BLUE}{1, 13}%d  {1, 17}$%02X {1, 21}%%%08b{F=RED}{2, 5}GP1:    "
    "{F=BLUE}{2, 13}%d  {2, 17}$%02X {2, 21}%%%08b{F=RED}{3, 3}OLAT0:  {F=BLUE}{3, 13}%d  {3, 17}$%02X {3, 21}%%%08b"
    "{F=RED}{4, 3}OLAT1:  {F=BLUE}{4, 13}%d  {4, 17}$%02X {4, 21}%%%08b{F=BLUE}{6,0}REGISTERS:{F=RED}{7, 3}IPOL0:  "
    "{F=BLUE}{7, 13}%d  {7, 17}$%02X {7, 21}%%%08b{F=RED}{8, 3}IPOL1:  {F=BLUE}{8, 13}%d  {8, 17}$%02X {8, 21}%%%08b"
    "{F=RED}{9, 2}IODIR0: {F=BLUE}{9, 13}%d  {9, 17}$%02X {9, 21}%%%08b{F=RED}{10,2}IODIR1: {F=BLUE}{10,13}%d  "
    "{10,17}$%02X {10,21}%%%08b{F=RED}{11,1}INTCAP0:{F=BLUE}{11,13}%d  {11,17}$%02X {11,21}%%%08b{F=RED}{12,1}INTCAP1:"
    "{F=BLUE}{12,13}%d  {12,17}$%02X {12,21}%%%08b{F=RED}{13,2}IOCON0: {F=BLUE}{13,13}%d  {13,17}$%02X "
    "{13,21}%%xxxxxxx%01b{F=RED}{14,2}IOCON1: {F=BLUE}{14,13}%d  {14,17}$%02X {14,21}%%xxxxxxx%01b";

// The widest rows just fill the 30 columns: the percent sign stands in column 21 and the eight
// digits after it end in column 29.
const std::vector<std::string> reset_picture = {
    "PORTS:",
    "     GP0:    0   $00 %00000000",
    "     GP1:    0   $00 %00000000",
    "   OLAT0:    0   $00 %00000000",
    "   OLAT1:    0   $00 %00000000",
    "",
    "REGISTERS:",
    "   IPOL0:    0   $00 %00000000",
    "   IPOL1:    0   $00 %00000000",
    "  IODIR0:    255 $FF %11111111",
    "  IODIR1:    255 $FF %11111111",
    " INTCAP0:    0   $00 %00000000",
    " INTCAP1:    0   $00 %00000000",
    "  IOCON0:    0   $00 %xxxxxxx0",
    "  IOCON1:    0   $00 %xxxxxxx0",
};

// Each register is passed three times because the layout shows it in decimal, hexadecimal and
// binary. That makes 36 arguments, which must follow the order of the layout's rows.
void print_registers(PopupScreen& popup, const unsigned (&r)[12]) {
    popup.print(register_layout, r[0], r[0], r[0], r[1], r[1], r[1], r[2], r[2], r[2], r[3], r[3], r[3], r[4], r[4],
                r[4], r[5], r[5], r[5], r[6], r[6], r[6], r[7], r[7], r[7], r[8], r[8], r[8], r[9], r[9], r[9],
                r[10], r[10], r[10], r[11], r[11], r[11]);
}

TEST(PopupScreen, TheResetRegistersGiveTheResetPicture) {
    PopupScreen popup("MCP23016 Registers", 30, 15);
    const unsigned reset[12] = {0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0};
    print_registers(popup, reset);
    EXPECT_EQ(popup.rows(false), reset_picture);
}

TEST(PopupScreen, ValuesLandInTheirColumnsAndOverwriteTheOldOnes) {
    PopupScreen popup("MCP23016 Registers", 30, 15);
    const unsigned first[12] = {255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0};
    print_registers(popup, first);
    // Only some registers change: GP0 goes from 255 to 0x5A, IODIR0 from 255 to 0, and IOCON0, at
    // position 10, from 0 to 1.
    const unsigned second[12] = {0x5A, 0, 0, 0, 0, 0, 0, 255, 0, 0, 1, 0};
    print_registers(popup, second);
    std::vector<std::string> rows = popup.rows(false);
    // The two blanks after each value clear what a longer old value left ("90" over "255").
    EXPECT_EQ(rows[1], "     GP0:    90  $5A %01011010");
    EXPECT_EQ(rows[9], "  IODIR0:    0   $00 %00000000");
    EXPECT_EQ(rows[13], "  IOCON0:    1   $01 %xxxxxxx1");
    EXPECT_EQ(popup.prints(), 2u);
}

TEST(PopupScreen, TextBeyondTheGridIsClipped) {
    PopupScreen popup("t", 5, 2);
    // In a grid 5 wide and 2 high, text from column 3 keeps just "ab" in columns 3 and 4, and
    // marks outside the grid lose their text without disturbing the rest.
    popup.print("{0,3}abcdef{1, 0}0123456789{7,2}lost{0,99}lost{99,0}lost");
    EXPECT_EQ(popup.rows(false), (std::vector<std::string>{"   ab", "01234"}));
    popup.print("\n\n\n\nmore");  // past the last row
    EXPECT_EQ(popup.rows(false)[1], "01234");
}

TEST(PopupScreen, BracesThatAreNoMarkAreText) {
    PopupScreen popup("t", 30, 3);
    // A position needs two numbers and a colour needs F= with a name; anything else in braces is
    // printed as it stands.
    popup.print("{a,b} {1} {1,} {F} x{");
    EXPECT_EQ(popup.rows(false)[0], "{a,b} {1} {1,} {F} x{");
    // Blanks around the numbers are allowed inside a mark.
    popup.print("{ 2 , 4 }here");
    EXPECT_EQ(popup.rows(false)[2], "    here");
}

TEST(PopupScreen, NewLineStartsTheNextRow) {
    PopupScreen popup("t", 10, 3);
    // A new line also goes back to column 0, so "cd7" starts at the left edge.
    popup.print("ab\ncd%d", 7);
    EXPECT_EQ(popup.rows(false), (std::vector<std::string>{"ab", "cd7", ""}));
}

TEST(PopupScreen, ColoursShowAsAnsiOnlyWhenAsked) {
    PopupScreen popup("t", 20, 1);
    popup.print("{F=RED}ab{F=BLUE}cd {F=NOSUCH}e");
    EXPECT_EQ(popup.rows(false)[0], "abcd e");
    // A colour name that is not known switches back to the default colour, code 0.
    EXPECT_EQ(popup.rows(true)[0], "\x1b[31mab\x1b[34mcd \x1b[0me");
}

}  // namespace
