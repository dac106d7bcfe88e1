#pragma once

#include <string>

#include "host/entry_points.h"

namespace bench {

// A model library loaded at run time and found by its two exported names; the bench never
// links a model's code in.
struct ModelLibrary {
    void* handle = nullptr;
    host::CreateModelFunction create = nullptr;
    host::DeleteModelFunction destroy = nullptr;
};

// Loads path and looks up both entry points. On failure answers false with a reason.
bool open_model_library(const std::string& path, ModelLibrary& library, std::string& error);
void close_model_library(ModelLibrary& library);

// A library that comes with the bench: FILE next to the running bench (the build tree, a
// Windows folder) or, for an installed bench (bin/), in lib/mcp23016/ beside its folder. The
// first of those that exists; the one next to the bench if neither does.
std::string library_beside_bench(const char* argv0, const std::string& file);

// The model library that comes with the bench: libmcp23016.so, or mcp23016.dll on Windows.
std::string default_model_path(const char* argv0);
const char* default_model_file();

}  // namespace bench
