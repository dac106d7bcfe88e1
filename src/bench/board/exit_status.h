#pragma once

namespace bench {

// Exit statuses of the bench.
constexpr int exit_passed = 0;
constexpr int exit_failed = 1;           // an expectation failed
constexpr int exit_usage = 2;            // bad command line, scenario syntax or property
                                         // value, an output that cannot be opened or that is
                                         // the input, another output or standard output's file
constexpr int exit_halted = 3;           // a break halted the run before all expectations ran
constexpr int exit_model_problem = 4;    // the library would not load, the chip asked for
                                         // something the part does not have, or its events
                                         // kept time from moving on
constexpr int exit_interrupted = 5;      // SIGINT or SIGTERM stopped the run
constexpr int exit_output_failed = 6;    // an output (log, waveform, bus trace, popup,
                                         // JUnit report) was opened but could not be written
constexpr int exit_firmware_crashed = 7; // an MCU's firmware crashed in simavr

}  // namespace bench
