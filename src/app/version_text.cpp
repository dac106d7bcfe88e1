/*
 * Builds the --version text one labelled line at a time, from build-time macros and from library
 * paths found with argv0's help.
 */
#include "app/version_text.h"

#include "bench/circuit/model_library.h"
#include "bench_commit.h"

namespace app {

namespace {

#ifdef MCP23016_WITH_MCU
const char* const runs_mcus = "yes";
#else
const char* const runs_mcus = "no";
#endif

}  // namespace

std::string version_text(const char* argv0) {
    std::string text = std::string("mcp23016-bench ") + MCP23016_VERSION + "\n";
    text += std::string("commit: ") + MCP23016_COMMIT + "\n";
    text += std::string("simavr: ") + runs_mcus + "\n";
    text += "model library: " + bench::default_model_path(argv0) + "\n";
#ifndef _WIN32
    // Left out on Windows, so readers of the text must not rely on this line.
    text += "preload library: " + bench::library_beside_bench(argv0, "libmcp23016-i2cdev.so") + "\n";
#endif
    return text;
}

}  // namespace app
