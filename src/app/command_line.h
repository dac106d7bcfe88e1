#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

struct Options {
    std::vector<std::string> scenarios;  // run one after another, each on a fresh board
    std::string model;  // empty: the library next to the bench
    std::string vcd;
    bool vcd_buses = false;  // the 8-bit bus vectors in the waveform too
    std::string bus_trace;   // the transactions, one bus event a line
    std::string popup;  // "-": standard output
    std::string junit;  // the JUnit XML report of every scenario
    std::uint64_t vcd_limit = std::uint64_t{1} << 30;  // bytes; 0: none
    bool quiet = false;
    bool continue_on_break = false;
    bool help = false;
    bool version = false;
};

// Reads the command line; on a mistake answers false with a message for the user.
bool parse_command_line(int argc, const char* const* argv, Options& options, std::string& error);

// The --help text: every option and the scenario syntax.
std::string help_text();

}  // namespace app
