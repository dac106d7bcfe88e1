/*
 * Reads the arguments of the ctl subcommand and passes them to serve::run_ctl, whose result
 * becomes the exit status. Options come first; the first argument that is not one of them begins
 * the step, and everything after it belongs to the step. Whether options.step is still empty is
 * the only state that tells the two phases apart.
 */
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/subcommands.h"
#include "bench/board/exit_status.h"
#include "bench/output/units.h"
#include "serve/serve_commands.h"

namespace app {

namespace {

// For messages about mistakes: they go to standard error, which keeps standard output for the help
// text here.
void say(const std::string& text) { std::fputs(("mcp23016-bench ctl: " + text + "\n").c_str(), stderr); }

// The longest reply limit that --timeout takes.
constexpr bench::SimTime longest_reply_timeout = 3600 * bench::ps_per_s;

// Printed only for --help; a mistake gets one line from say() instead.
const char* const usage =
    "usage: mcp23016-bench ctl [--socket PATH] [--timeout TIME] STEP\n"
    "       mcp23016-bench ctl [--socket PATH] follow\n"
    "\n"
    "Runs one step on the board that mcp23016-bench serve serves: set, expect (every kind,\n"
    "expect register and expect serial included), wait, wait until and wait serial (up to\n"
    "60s), serial, popup, note, or quit; the words are joined into the step as a scenario line\n"
    "holds it, so a text keeps its double quotes: ctl wait serial M1 '\"ready\"' within 10ms.\n"
    "Prints what the step logged.\n"
    "\n"
    "follow prints the board's log as the server writes it, until the server quits (status 0)\n"
    "or ctl is interrupted; lines that a slow follower cannot take are dropped and counted.\n"
    "\n"
    "  --socket PATH    the server's socket (default: as serve's)\n"
    "  --timeout TIME   how long to wait for the reply, such as 5s or 200ms (default: 1s)\n"
    "\n"
    "A reply that does not come within that time (after a wait, within that time of its end)\n"
    "fails the step.\n"
    "\n"
    "exit status: 0 done; 1 an expectation failed; 2 the step was refused, no server answered or\n"
    "the reply did not come in time.\n";

}  // namespace

// main passes its arguments shifted by one, so argv[0] is the word "ctl" and reading starts behind
// it.
int ctl_main(int argc, const char* const* argv) {
    serve::CtlOptions options;
    // Another name for options.step: the words gathered in the loop are already in place when
    // run_ctl gets the options.
    std::string& step = options.step;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Once the step has begun, option words are part of its text: "note --help" is a note and
        // prints no usage.
        if (step.empty() && (arg == "--help" || arg == "-h")) {
            std::fputs(usage, stdout);
            return bench::exit_passed;
        }
        if (step.empty() && arg == "--socket") {
            if (i + 1 >= argc) {
                say("option --socket needs a path");
                return bench::exit_usage;
            }
            options.socket = argv[++i];
            continue;
        }
        if (step.empty() && arg == "--timeout") {
            std::string number;
            std::string unit;
            bench::SimTime limit = 0;
            // Split only if there is an argument to split; the condition below tests for a missing
            // one first. The lower bound of 1ms keeps the division to whole milliseconds from
            // giving 0.
            if (i + 1 < argc) bench::split_number_unit(argv[i + 1], number, unit);
            if (i + 1 >= argc || !bench::parse_time(number, unit, limit) || limit < bench::ps_per_ms ||
                limit > longest_reply_timeout) {
                say("option --timeout needs a time from 1ms to 3600s, such as 5s");
                return bench::exit_usage;
            }
            // Rounds down to whole milliseconds: 5s gives 5000, 1500us gives 1. The upper bound of
            // 3600s gives 3,600,000, which fits in 32 bits.
            options.reply_timeout_ms = static_cast<std::uint32_t>(limit / bench::ps_per_ms);
            ++i;
            continue;
        }
        // One space between two words, none in front: set, GP0.0 and low become "set GP0.0 low".
        if (!step.empty()) step += ' ';
        step += arg;
    }
    if (step.empty()) {
        say("no step given; usage: mcp23016-bench ctl [--socket PATH] [--timeout TIME] STEP, such as: ctl set GP0.0 low");
        return bench::exit_usage;
    }
    return serve::run_ctl(options);
}

}  // namespace app
