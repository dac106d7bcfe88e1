// mcp23016-bench: a standalone host that runs scenario files against the chip model, and
// serves a board to other programs (serve, ctl, exec).
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "app/subcommands.h"
#ifdef MCP23016_WITH_MCU
#include "mcu/avr_mcu.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // '\n' stays '\n': the outputs are the same bytes as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
#ifndef _WIN32
    if (argc > 1 && std::string(argv[1]) == "serve") {
#ifdef MCP23016_WITH_MCU
        return app::serve_main(argv[0], argc - 1, argv + 1, &mcu::make_mcu);
#else
        return app::serve_main(argv[0], argc - 1, argv + 1, nullptr);
#endif
    }
    if (argc > 1 && std::string(argv[1]) == "ctl") return app::ctl_main(argc - 1, argv + 1);
    if (argc > 1 && std::string(argv[1]) == "exec") return app::exec_main(argc - 1, argv + 1);
#endif
    return app::run_main(argc, argv);
}
