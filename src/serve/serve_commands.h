#pragma once

namespace serve {

// mcp23016-bench serve BOARD.scn [--socket PATH] [--stepped] [--vcd FILE] [--vcd-buses]
//                                [--popup FILE] [--model LIB] [--quiet]
int serve_main(const char* program, int argc, const char* const* argv);
// mcp23016-bench ctl [--socket PATH] [--timeout TIME] STEP...
int ctl_main(int argc, const char* const* argv);

}  // namespace serve
