#pragma once

#include <array>
#include <string>
#include <vector>

#include "bench/circuit/pins.h"
#include "serve/http/bus_trace_ring.h"
#include "serve/served_board.h"

namespace serve::http {

// The board's state as the page shows it, as one JSON text (docs/browser.md): simulated
// time; each chip's port pins, INT and TP (level, who drives, the outside drive, rising
// edges so far) and its twelve registers as its popup shows them; the last lines of the bus
// trace; each MCU's last serial lines and its wired pins. Runs on the board's thread.
class BoardSnapshot {
public:
    // The pins of a chip that the page shows, in its order.
    static constexpr std::size_t shown_pins = 18;

    // The JSON of the board as it stands; number is the text's own.
    std::string take(ServedBoard& served, const BusTraceRing& bus, std::uint64_t number);

private:
    struct ChipPins {
        std::array<bench::BenchPin*, shown_pins> pins{};
        // The outside drive each pin had when the board file was done: what a released
        // button goes back to (a pull-up, or nothing).
        std::array<bench::Drive, shown_pins> rest{};
    };

    void find_pins(bench::Board& board);

    std::vector<ChipPins> chips_;
};

}  // namespace serve::http
