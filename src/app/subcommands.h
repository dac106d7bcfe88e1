#pragma once

#include "bench/board/mcu_part.h"

namespace app {

// What the entry point dispatches to, each reading its own command line and answering its
// exit status.

// mcp23016-bench [options] SCENARIO...: scenario files played one after another, each on a
// fresh board (argv[0] is the program).
int run_main(int argc, char** argv);

// The subcommands, Linux only (argv[0] is the subcommand's name).
// mcp23016-bench serve BOARD.scn [--socket PATH] [--stepped] [--vcd FILE] [--vcd-buses]
//                                [--bus-trace FILE] [--popup FILE] [--model LIB] [--quiet] ...
// make_mcu makes the MCUs of mcu lines; none where the bench is built without simavr.
int serve_main(const char* program, int argc, const char* const* argv, bench::McuMaker make_mcu);
// mcp23016-bench ctl [--socket PATH] [--timeout TIME] STEP...
int ctl_main(int argc, const char* const* argv);
// mcp23016-bench exec [--socket PATH] [--bus N] [--] PROGRAM [ARGS...]
int exec_main(int argc, const char* const* argv);

}  // namespace app
