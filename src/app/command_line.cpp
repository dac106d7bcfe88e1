/*
 * Turns the argument list into an Options and holds the text that --help prints.
 * parse_command_line goes through the arguments once, from left to right, and sorts each one into
 * a flag, an option with a value or a scenario name. The rules that concern the line as a whole,
 * such as how many scenarios go with --vcd, wait until the loop is over, so options and scenario
 * names may come in any order. A mistake ends the parsing at once with one message in error.
 * run_main is the caller: it adds the program's name to that message, and prints help_text() when
 * options.help is set.
 */
#include "app/command_line.h"

#include <cstdint>
#include <cstring>

#include "bench/output/units.h"

namespace app {

// Starts at argv[1], as argv[0] is the program's own name. The first mistake ends the reading, so
// after false options holds whatever was read up to there and is not to be used. After true error
// is left as the caller passed it.
bool parse_command_line(int argc, const char* const* argv, Options& options, std::string& error) {
    // Back to the defaults first, so that nothing from an earlier parse into the same object
    // stays, above all no scenario names, which are only ever appended below.
    options = Options{};
    // Set by a bare "--". From then on each argument is a scenario name, even one that starts with
    // a dash: "-- -a.txt" gives the scenario "-a.txt".
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        // A std::string must not be built from a null pointer, so a null entry is read as an empty
        // argument. An empty argument is too short to be an option and lands among the scenarios.
        std::string arg = argv[i] == nullptr ? "" : argv[i];
        // The size test leaves a lone "-" out of the options: it is taken as a scenario name.
        if (!options_done && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                options_done = true;
                continue;
            }
            std::string name = arg;
            std::string value;
            bool has_value = false;
            // The first '=' splits the argument, so a value may hold more of them: "--vcd=a=b.vcd"
            // gives the name "--vcd" and the value "a=b.vcd".
            std::size_t equals = arg.find('=');
            // rfind with position 0 can match only at the start, which makes it a prefix test.
            // Only the long options take "=value"; "-q=1" stays whole, matches no name below and
            // is refused as unknown.
            if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
                name = arg.substr(0, equals);
                value = arg.substr(equals + 1);
                has_value = true;
            }
            // The flags only set their field here. Whether a value was wrongly attached is checked
            // once for them all, after this chain.
            if (name == "--help" || name == "-h") options.help = true;
            else if (name == "--version") options.version = true;
            else if (name == "--quiet" || name == "-q") options.quiet = true;
            else if (name == "--continue-on-break") options.continue_on_break = true;
            else if (name == "--vcd-buses") options.vcd_buses = true;
            else if (name == "--model" || name == "--vcd" || name == "--popup" || name == "--bus-trace" ||
                     name == "--junit" || name == "--vcd-limit") {
                // Without "=value" the next argument is the value, whatever it looks like: "--vcd
                // --quiet" writes the waveform to a file named "--quiet" and does not make the log
                // quiet.
                if (!has_value) {
                    if (i + 1 >= argc) {
                        error = "option " + name + (name == "--vcd-limit" ? " needs a size" : " needs a file name");
                        return false;
                    }
                    // The increment also moves the loop past the value, which would otherwise be
                    // read again as an option or a scenario name.
                    value = argv[++i];
                }
                // Catches "--vcd=" as well as an empty next argument. An empty string in Options
                // means that the option was not given, so storing one would silently drop what the
                // user asked for.
                if (value.empty()) {
                    error = "option " + name + (name == "--vcd-limit" ? " needs a size" : " needs a file name");
                    return false;
                }
                // The one option here whose value is not text to store. parse_size turns it into
                // the byte count, so that a bad size is refused before anything is opened or run.
                if (name == "--vcd-limit") {
                    if (!bench::parse_size(value, options.vcd_limit)) {
                        error = "option --vcd-limit needs a size such as 1GiB, 500MB or 0 (no limit), found \"" + value + "\"";
                        return false;
                    }
                    continue;
                }
                // The last else relies on the list of names in the outer condition: only --popup
                // is left for it. A new option with a value needs its name there and its own
                // branch here, or its value ends up in options.popup. Given twice, an option keeps
                // its last value.
                if (name == "--model") options.model = value;
                else if (name == "--vcd") options.vcd = value;
                else if (name == "--bus-trace") options.bus_trace = value;
                else if (name == "--junit") options.junit = value;
                else options.popup = value;
                continue;
            } else {
                // Shows the name without its value: "--foo=1" is reported as "--foo".
                error = "unknown option " + name;
                return false;
            }
            // Only flags get here, since the options with a value have already gone on to the next
            // argument. "--quiet=no" is thus an error and not a quiet run.
            if (has_value) {
                error = "option " + name + " takes no value";
                return false;
            }
            continue;
        }
        // Order and duplicates are kept: a file named twice runs twice, and counts as two in the
        // check on --vcd, --bus-trace and --popup.
        options.scenarios.push_back(arg);
    }
    // --help and --version do their work without a scenario, so only a line with neither of them
    // needs one.
    if (options.scenarios.empty() && !options.help && !options.version) {
        error = "no scenario file given";
        return false;
    }
    // Each of these outputs holds the result of a single run. --junit is not in the list, because
    // its one report covers every scenario. "--popup -" counts too, as "-" is not an empty name.
    if (options.scenarios.size() > 1 && (!options.vcd.empty() || !options.bus_trace.empty() || !options.popup.empty())) {
        error = "--vcd, --bus-trace and --popup take one scenario file at a time (found " +
                std::to_string(options.scenarios.size()) + ")";
        return false;
    }
    return true;
}

// Written by hand and not derived from the parser, so a change to an option's name, value or
// default must be made in both places. The 1GiB given for --vcd-limit, for instance, is the
// default of Options::vcd_limit, 1 << 30 bytes.
std::string help_text() {
    // Neighbouring literals are joined into one string, so each line must carry its own \n and
    // there are no commas between them. Quotes that belong to the text are escaped.
    return
        "usage: mcp23016-bench [options] SCENARIO...\n"
        "       mcp23016-bench serve BOARD [options]   (Linux: serve --help, docs/drivers.md)\n"
        "       mcp23016-bench ctl [--socket PATH] [--timeout TIME] STEP\n"
        "       mcp23016-bench exec [--socket PATH] [--bus N] -- PROGRAM [ARGS...]\n"
        "\n"
        "Loads the MCP23016 model library, places the chips that SCENARIO names and plays the\n"
        "scenario against them in simulated time. The log goes to standard output. Several\n"
        "scenarios run one after another, each on a fresh board; the status is the highest.\n"
        "\n"
        "options:\n"
        "  --model PATH          the model library (default: the one next to the bench,\n"
        "                        libmcp23016.so on Linux, mcp23016.dll on Windows, or an\n"
        "                        installed bench's in lib/mcp23016/; --version names it)\n"
        "  --vcd FILE            write every pin of every chip and the bus's SCL and SDA as a\n"
        "                        VCD waveform (for sigrok: -I vcd:downsample=1000)\n"
        "  --vcd-buses           put the buses GP0 GP1 DI DO in the waveform too, as 8-bit\n"
        "                        wires (gtkwave reads them; sigrok-cli 0.7 does not)\n"
        "  --bus-trace FILE      write the transactions, one bus event a line, in the words of\n"
        "                        sigrok's i2c decoder (Start, Address write: 20, ACK, ...)\n"
        "  --vcd-limit SIZE      the waveform's largest size (default 1GiB; 0 for none): at\n"
        "                        the limit it ends at that instant, with a warning, and the\n"
        "                        run goes on. SIZE in bytes, or with K M G (KiB MiB GiB) or\n"
        "                        kB MB GB\n"
        "  --popup FILE          write each chip's popup as it stands at the end (- for\n"
        "                        standard output; colours only on a terminal)\n"
        "  --junit FILE          write a JUnit XML report of every check of every scenario,\n"
        "                        one test suite per file, for CI systems\n"
        "  --quiet               log only failures, warnings and breaks\n"
        "  --continue-on-break   go on after a diagnostic break instead of halting there\n"
        "  --version             print the bench's version, the commit it was built from,\n"
        "                        whether it runs MCUs (simavr) and the libraries it loads\n"
        "  --help                print this text\n"
        "\n"
        "exit status: 0 every expectation held; 1 an expectation failed; 2 bad command line,\n"
        "scenario syntax, time or property value, or an output that cannot be opened or is the\n"
        "scenario, another output or standard output's file; 3 a break halted the run before\n"
        "every expectation ran; 4 the model library would not load, asked for what the part\n"
        "does not have, or its events kept time from moving on; 5 interrupted (SIGINT or\n"
        "SIGTERM: the run stops at its instant and writes every output; a second one ends the\n"
        "bench at once); 6 an output (log, waveform, bus trace, popup, JUnit report) was opened\n"
        "but could not be written, whatever else happened; 7 an MCU's firmware crashed (an\n"
        "invalid opcode, a jump outside the flash, sleep with interrupts off). With several\n"
        "scenarios, the highest of their statuses.\n"
        "\n"
        "scenario files: one step a line, # starts a comment, times with a unit (ps ns us ms s)\n"
        "below 9,000,000 s,\n"
        "numbers in decimal, 0x hex or 0b binary. Chips come first:\n"
        "  chip NAME address 0x20..0x27 [start TIME] [PROPERTY=VALUE ...]\n"
        "                        properties: TRACE TRACE_INTR TRACE_WR TRACE_RD (integers),\n"
        "                        GENERATE_TPCLKOUT (0 or 1), CLOCK (hertz: 1e6, 3.6864MHz);\n"
        "                        start: when the chip takes its references and starts its\n"
        "                        sampling and clock output (default 0)\n"
        "  mcu NAME atmega328p|atmega1284p|atmega2560 FIRMWARE [clock FREQ] [start TIME]\n"
        "                        an AVR running FIRMWARE (ELF or Intel HEX, beside the\n"
        "                        scenario) on simavr, master of the bus; clock 16MHz unless\n"
        "                        told; docs/firmware.md\n"
        "  wire MCU.PIN CHIP.PIN  one net: M1.D2 (or M1.PD2) and U1.INT, TP, GP0.0-GP1.7\n"
        "  option continue-on-break\n"
        "Steps run one after the other; a step that takes time holds up the next:\n"
        "  set PIN high|low|none          drive a pin from outside, or stop driving it (1, 0)\n"
        "  set BUS BYTE|none              drive the eight pins of GP0, GP1 or DI\n"
        "  expect PIN high|low|z|x        check a pin's level now (1 and 0 for high and low)\n"
        "  expect BUS BYTE|0bLEVELS       check a bus: 0x5A, or 0b0101zzzz with 0 1 z x ?\n"
        "                                 (a binary byte on a bus has all eight digits)\n"
        "  expect PIN period TIME [within TIME]   time between the last two rising edges\n"
        "  expect log \"TEXT\"              a chip wrote a line containing TEXT since the last match\n"
        "  expect breaks N                the number of diagnostic breaks so far\n"
        "  wait TIME                      let TIME pass\n"
        "  wait until PIN LEVEL|BUS PATTERN|register [CHIP.]REG PATTERN [within TIME]\n"
        "                                 go on once it holds; a check that fails at the\n"
        "                                 limit (default 1 s)\n"
        "  repeat N ... end               the steps between, N times; blocks nest; inside,\n"
        "                                 at +TIME STEP runs TIME after each round's start\n"
        "  run TIME                       go on until the absolute time TIME\n"
        "  at TIME STEP                   run a set, expect, popup, note or i2c step at TIME,\n"
        "                                 alongside the others (i2c: a failure if the bus is busy)\n"
        "  expect register [CHIP.]REG BYTE|0bLEVELS   a register's value as the chip's popup\n"
        "                                 shows it now; touches neither the bus nor the chip\n"
        "  i2c speed FREQ                 bus speed: 100kHz (default), 400kHz, 1MHz, ...\n"
        "  i2c CHIP|ADDR write BYTE...    S, address, the bytes (the first is the command), P\n"
        "  i2c CHIP|ADDR write            the probe: S, address, P, as i2cdetect does\n"
        "  i2c CHIP|ADDR read [CMD] N [expect BYTE...]\n"
        "                                 with CMD: S, address, CMD, SR, address, N bytes read, P\n"
        "  i2c CHIP write ... restart read N [expect ...] restart write ...\n"
        "                                 several parts under one start, SR between two\n"
        "  i2c CHIP ... open              no P at the end: the transaction stays open\n"
        "  i2c CHIP restart ...           carry an open transaction on with SR\n"
        "  i2c CHIP stop                  close an open transaction with P\n"
        "  i2c ... expect nack            nobody acknowledges the address\n"
        "A command byte may be a register's name: GP0 GP1 OLAT0 OLAT1 IPOL0 IPOL1 IODIR0\n"
        "IODIR1 INTCAP0 INTCAP1 IOCON0 IOCON1 (i2c U1 write IODIR1 0x00).\n"
        "  raw CHIP start|restart|stop    one condition pulse on S, SR or P\n"
        "  raw CHIP write BYTE            the byte on DI and one DI_S strobe (a warning if HOLD\n"
        "                                 is high: the chip is stretching the clock)\n"
        "  raw CHIP read [expect BYTE]    one DO_S strobe, taking DO\n"
        "  popup [CHIP]                   show the chip's popup in the log\n"
        "  note TEXT                      write TEXT into the log\n"
        "  expect serial MCU \"TEXT\"       the MCU wrote a serial line containing TEXT since\n"
        "                                 the last match\n"
        "  wait serial MCU \"TEXT\" [within TIME]   until it writes one (default 1 s)\n"
        "  serial MCU \"TEXT\"              TEXT and a newline to the MCU's RX, at its baud rate\n"
        "Pins: S SR P DI_S DO_S HOLD INT TP GP0.0-GP0.7 GP1.0-GP1.7 DI0-DI7 DO0-DO7;\n"
        "buses: GP0 GP1 DI DO. With more than one chip, name it first: U2.GP0.3. An MCU's\n"
        "pins always with its name: M1.PB5 or, on an atmega328p, M1.D13 (D0-D13 A0-A5).\n"
        "An i2c step while an MCU's transaction holds the bus fails; an MCU waits for the\n"
        "bench's to end.\n"
        "set steps at the top of the file are in place before the chips take their port\n"
        "references at time 0. IOCON0 is read when a chip starts: to sample at the fast rate,\n"
        "start the chip after a step that writes 0x01 to IOCON0.\n";
}

}  // namespace app
