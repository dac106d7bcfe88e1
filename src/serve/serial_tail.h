#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace serve {

// The last lines each MCU of a served board wrote to its serial port, for those that show the
// board as it runs (serve's page): a few screens' worth, the oldest let go.
class SerialTail {
public:
    static constexpr std::size_t kept_lines = 40;

    struct Lines {
        std::deque<std::string> lines;
        std::uint64_t total = 0;  // lines written since the start, kept or not
    };

    void add(std::size_t mcu, const std::string& line) {
        if (mcus_.size() <= mcu) mcus_.resize(mcu + 1);
        Lines& tail = mcus_[mcu];
        tail.lines.push_back(line);
        ++tail.total;
        if (tail.lines.size() > kept_lines) tail.lines.pop_front();
    }

    // The MCU's lines; none before its first.
    const Lines& of(std::size_t mcu) const {
        static const Lines none;
        return mcu < mcus_.size() ? mcus_[mcu] : none;
    }

private:
    std::vector<Lines> mcus_;
};

}  // namespace serve
