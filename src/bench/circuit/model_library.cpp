#include "bench/circuit/model_library.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace bench {

namespace {

// Function pointers come back from the loader as data or as a generic function pointer;
// copying the bits avoids casts that the compiler rightly warns about.
template <typename Function, typename Raw>
Function as_function(Raw raw) {
    // The copy reads as many bytes as Function has, so a smaller Raw would be read past its end.
    static_assert(sizeof(Function) == sizeof(Raw), "pointer sizes differ");
    Function function;
    std::memcpy(&function, &raw, sizeof function);
    return function;
}

std::string directory_of(const std::string& path) {
    // The slash is kept, so a file name can be appended directly: bin/bench gives bin/, and plain
    // bench gives an empty string.
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

const char* default_model_file() {
#ifdef _WIN32
    return "mcp23016.dll";
#else
    return "libmcp23016.so";
#endif
}

#ifdef _WIN32

bool open_model_library(const std::string& path, ModelLibrary& library, std::string& error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error = "cannot load the model library " + path + " (Windows error " +
                std::to_string(static_cast<unsigned long>(GetLastError())) + ")";
        return false;
    }
    FARPROC create = GetProcAddress(module, host::create_model_name);
    FARPROC destroy = GetProcAddress(module, host::delete_model_name);
    if (create == nullptr || destroy == nullptr) {
        error = "the library " + path + " does not export " +
                (create == nullptr ? host::create_model_name : host::delete_model_name);
        FreeLibrary(module);
        return false;
    }
    library.handle = module;
    library.create = as_function<host::CreateModelFunction>(create);
    library.destroy = as_function<host::DeleteModelFunction>(destroy);
    return true;
}

void close_model_library(ModelLibrary& library) {
    // The null check and the reset together make a second close do nothing.
    if (library.handle != nullptr) FreeLibrary(static_cast<HMODULE>(library.handle));
    library = ModelLibrary{};
}

namespace {

// The running bench's own path, or argv0 where the system does not say.
std::string bench_path(const char* argv0) {
    char buffer[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(buffer, length) : std::string(argv0 == nullptr ? "" : argv0);
}

}  // namespace

// A Windows program keeps its libraries in its own folder.
std::string library_beside_bench(const char* argv0, const std::string& file) {
    return directory_of(bench_path(argv0)) + file;
}

#else

bool open_model_library(const std::string& path_in, ModelLibrary& library, std::string& error) {
    // A name without a slash would be searched for on the library path, not taken as a file.
    std::string path = path_in.find('/') == std::string::npos ? "./" + path_in : path_in;
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
    // the model's symbols from resolving those of libraries loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* reason = dlerror();
        error = "cannot load the model library " + path_in + (reason != nullptr ? std::string(": ") + reason : "");
        return false;
    }
    void* create = dlsym(handle, host::create_model_name);
    void* destroy = dlsym(handle, host::delete_model_name);
    if (create == nullptr || destroy == nullptr) {
        error = "the library " + path_in + " does not export " +
                (create == nullptr ? host::create_model_name : host::delete_model_name);
        dlclose(handle);
        return false;
    }
    library.handle = handle;
    library.create = as_function<host::CreateModelFunction>(create);
    library.destroy = as_function<host::DeleteModelFunction>(destroy);
    return true;
}

void close_model_library(ModelLibrary& library) {
    if (library.handle != nullptr) dlclose(library.handle);
    library = ModelLibrary{};
}

namespace {

// The running bench's own path, or argv0 where the system does not say.
std::string bench_path(const char* argv0) {
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string(argv0 == nullptr ? "" : argv0);
}

// FOLDER (ending in a slash) and RELATIVE joined, each leading "../" of RELATIVE taking the
// last name off FOLDER: /proc/self/exe names no symbolic link, so that this is the folder the
// system would reach, and --version shows it plainly.
std::string joined(std::string folder, std::string relative) {
    while (relative.rfind("../", 0) == 0) {
        const std::string parent = directory_of(folder.substr(0, folder.size() - 1));
        if (parent.empty()) break;
        folder = parent;
        relative.erase(0, 3);
    }
    return folder + relative;
}

}  // namespace

std::string library_beside_bench(const char* argv0, const std::string& file) {
    std::string directory = directory_of(bench_path(argv0));
    if (directory.empty()) directory = "./";
    const std::string next_to_bench = directory + file;
    const std::string installed = joined(directory, MCP23016_LIBRARY_FROM_BENCH "/") + file;
    if (access(next_to_bench.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
    return next_to_bench;
}

#endif

std::string default_model_path(const char* argv0) { return library_beside_bench(argv0, default_model_file()); }

}  // namespace bench
