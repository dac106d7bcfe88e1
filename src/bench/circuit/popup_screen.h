#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_popup.h"

namespace bench {

enum class Colour : std::uint8_t { Default, Black, Red, Green, Yellow, Blue, Magenta, Cyan, White, Grey };

// A popup window as a grid of text cells, width by height. print() expands its format with
// the bench's own formatter and then reads the markup: "{F=COLOUR}" sets the colour of the
// text that follows, "{row,column}" or "{row, column}" moves the writing position, '\n' goes
// to the start of the next row. Text beyond the grid is clipped; a brace that starts no mark
// is text.
class PopupScreen final : public host::HostPopup {
public:
    PopupScreen(std::string caption, int width, int height);

    void print(const char* format, ...) override;

    // Writes already expanded text with markup at the present position.
    void write_markup(const std::string& text);
    void clear();

    // The rows with trailing blanks removed; with ANSI colour codes when ansi is set.
    std::vector<std::string> rows(bool ansi) const;

    const std::string& caption() const { return caption_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::uint64_t prints() const { return prints_; }

private:
    struct Cell {
        char ch = ' ';
        Colour colour = Colour::Default;
    };

    void put(char ch);
    bool read_mark(const std::string& text, std::size_t& at);

    std::string caption_;
    int width_;
    int height_;
    std::vector<Cell> cells_;
    int row_ = 0;
    int column_ = 0;
    Colour colour_ = Colour::Default;
    std::uint64_t prints_ = 0;
};

}  // namespace bench
