/*
 * Text goes through one path: print() expands the format, write_markup() walks the result byte by
 * byte, read_mark() takes out the marks, and put() stores what is left in cells_. The writing
 * position and colour persist between calls, so a second print() carries on where the first ended
 * until clear() resets them. rows() turns the grid back into lines and changes nothing.
 */
#include "bench/circuit/popup_screen.h"

#include <cstdarg>

#include "bench/output/text_format.h"

namespace bench {

namespace {

struct ColourName {
    const char* name;
    Colour colour;
    const char* ansi;
};

// Both spellings of grey map to one colour, so a search by colour stops at the first and a search
// by name finds either.
const ColourName colour_names[] = {
    {"BLACK", Colour::Black, "\x1b[30m"},     {"RED", Colour::Red, "\x1b[31m"},
    {"GREEN", Colour::Green, "\x1b[32m"},     {"YELLOW", Colour::Yellow, "\x1b[33m"},
    {"BLUE", Colour::Blue, "\x1b[34m"},       {"MAGENTA", Colour::Magenta, "\x1b[35m"},
    {"CYAN", Colour::Cyan, "\x1b[36m"},       {"WHITE", Colour::White, "\x1b[37m"},
    {"GREY", Colour::Grey, "\x1b[90m"},       {"GRAY", Colour::Grey, "\x1b[90m"},
};

// Colour::Default has no entry in the table and so ends at the reset code.
const char* ansi_code(Colour colour) {
    for (const ColourName& entry : colour_names) {
        if (entry.colour == colour) return entry.ansi;
    }
    return "\x1b[0m";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A row or column number of at most six digits.
bool read_number(const std::string& text, std::size_t& at, int& out) {
    // On failure at may already have moved past some digits, so callers pass an index they can
    // throw away.
    std::size_t start = at;
    // Six digits give at most 999999, which fits an int without an overflow check.
    int value = 0;
    while (at < text.size() && is_digit(text[at]) && at - start < 6) value = value * 10 + (text[at++] - '0');
    if (at == start || (at < text.size() && is_digit(text[at]))) return false;
    out = value;
    return true;
}

}  // namespace

PopupScreen::PopupScreen(std::string caption, int width, int height)
    : caption_(std::move(caption)), width_(width), height_(height),
      cells_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {}

void PopupScreen::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_va(format, args);
    va_end(args);
    ++prints_;
    write_markup(text);
}

// The count of prints is kept: it covers the life of the window, not its present content.
void PopupScreen::clear() {
    cells_.assign(cells_.size(), Cell{});
    row_ = 0;
    column_ = 0;
    colour_ = Colour::Default;
}

void PopupScreen::put(char ch) {
    if (row_ >= 0 && row_ < height_ && column_ >= 0 && column_ < width_) {
        Cell& cell = cells_[static_cast<std::size_t>(row_) * static_cast<std::size_t>(width_) +
                            static_cast<std::size_t>(column_)];
        cell.ch = ch;
        cell.colour = colour_;
    }
    // A mark may also have set the column far beyond the width; it then stays there until a
    // newline, a carriage return or another mark.
    if (column_ < width_) ++column_;  // stays just past the edge: the rest of the row is clipped
}

// Reads "{F=NAME}", "{row,column}" or "{row, column}" at text[at] == '{'; on success moves at
// past the closing brace.
bool PopupScreen::read_mark(const std::string& text, std::size_t& at) {
    std::size_t close = text.find('}', at);
    if (close == std::string::npos) return false;
    std::string inside = text.substr(at + 1, close - at - 1);
    // "{F=}" has only two characters inside, so it is no colour mark; it fails as a number too and
    // is written as text.
    if (inside.size() > 2 && inside[0] == 'F' && inside[1] == '=') {
        std::string name = inside.substr(2);
        for (const ColourName& entry : colour_names) {
            if (name == entry.name) {
                colour_ = entry.colour;
                at = close + 1;
                return true;
            }
        }
        // An unknown colour name still is a colour mark: fall back to the default colour.
        colour_ = Colour::Default;
        at = close + 1;
        return true;
    }
    std::size_t i = 0;
    int row = 0;
    int column = 0;
    while (i < inside.size() && inside[i] == ' ') ++i;
    if (!read_number(inside, i, row)) return false;
    while (i < inside.size() && inside[i] == ' ') ++i;
    if (i >= inside.size() || inside[i] != ',') return false;
    ++i;
    while (i < inside.size() && inside[i] == ' ') ++i;
    if (!read_number(inside, i, column)) return false;
    while (i < inside.size() && inside[i] == ' ') ++i;
    if (i != inside.size()) return false;
    // The position changes only once both numbers are read, so a half-right mark moves nothing.
    // Counting starts at 0: "{2,5}" is the third row, sixth column.
    row_ = row;
    column_ = column;
    at = close + 1;
    return true;
}

void PopupScreen::write_markup(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        char ch = text[at];
        // When read_mark() refuses, at still points to the brace, which is then written like other
        // text.
        if (ch == '{' && read_mark(text, at)) continue;
        ++at;
        if (ch == '\n') {
            ++row_;
            column_ = 0;
        } else if (ch == '\r') {
            column_ = 0;
        } else {
            unsigned char u = static_cast<unsigned char>(ch);
            put(u < 0x20 || u == 0x7F ? '?' : ch);
        }
    }
}

std::vector<std::string> PopupScreen::rows(bool ansi) const {
    std::vector<std::string> out;
    for (int r = 0; r < height_; ++r) {
        const Cell* row = &cells_[static_cast<std::size_t>(r) * static_cast<std::size_t>(width_)];
        int length = width_;
        while (length > 0 && row[length - 1].ch == ' ') --length;
        std::string line;
        Colour current = Colour::Default;
        for (int c = 0; c < length; ++c) {
            // A blank shows no text colour, so the code waits for the next visible character.
            if (ansi && row[c].colour != current && row[c].ch != ' ') {
                current = row[c].colour;
                line += ansi_code(current);
            }
            line += row[c].ch;
        }
        if (ansi && current != Colour::Default) line += "\x1b[0m";
        out.push_back(line);
    }
    return out;
}

}  // namespace bench
