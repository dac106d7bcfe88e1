#pragma once

#include <cstdint>
#include <string>

#include "bench/board/mcu_part.h"
#include "serve/page_address.h"

namespace serve {

// What mcp23016-bench serve is asked to do, as its command line gives it
// (src/app/serve_options.cpp reads that).
struct ServeOptions {
    std::string board;
    std::string socket;  // empty: wire::socket_path's
    std::string vcd;
    std::string popup;
    std::string bus_trace;
    std::string model;  // empty: the library next to the bench
    bool stepped = false;
    bool quiet = false;
    bool vcd_buses = false;
    bool http = false;
    PageAddress page;
    std::uint64_t vcd_limit = std::uint64_t{1} << 30;  // bytes; 0: none
    std::uint64_t log_limit = std::uint64_t{1} << 30;  // bytes; 0: none
};

// Serves the board of options.board until a stop signal or a client's quit; the exit status.
// make_mcu makes the MCUs of mcu lines; none where the bench is built without simavr.
int serve_board(const char* program, ServeOptions options, bench::McuMaker make_mcu);

// What mcp23016-bench ctl is asked to do (src/app/ctl_options.cpp reads its command line).
struct CtlOptions {
    std::string socket;  // empty: wire::socket_path's
    // How long ctl waits for the server's reply unless told: a second, as a driver's transfer
    // does; a wait step's length is added.
    std::uint32_t reply_timeout_ms = 1000;
    std::string step;  // the words joined as a scenario line holds them, or "follow"
};

// Runs one step on the served board, or follows its log; the exit status.
int run_ctl(CtlOptions options);

}  // namespace serve
