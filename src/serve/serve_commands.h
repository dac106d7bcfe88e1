#pragma once

#include "bench/board/mcu_part.h"

namespace serve {

// mcp23016-bench serve BOARD.scn [--socket PATH] [--stepped] [--vcd FILE] [--vcd-buses]
//                                [--bus-trace FILE] [--popup FILE] [--model LIB] [--quiet]
// make_mcu makes the MCUs of mcu lines; none where the bench is built without simavr.
int serve_main(const char* program, int argc, const char* const* argv, bench::McuMaker make_mcu);
// mcp23016-bench ctl [--socket PATH] [--timeout TIME] STEP...
int ctl_main(int argc, const char* const* argv);

}  // namespace serve
