#include "bench/output/whole_file.h"

#include <cerrno>
#include <cstring>

namespace bench {

namespace {

std::string error_text(int error) { return std::strerror(error != 0 ? error : EIO); }

}  // namespace

bool read_whole_file(const std::string& path, std::string& text, std::string& reason) {
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        reason = error_text(errno);
        return false;
    }
    // One allocation of the file's size where it can be told, rather than doubling up to it.
    // A directory or a device tells sizes that are no file's: those are read as they come.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size > 0 && static_cast<unsigned long>(size) <= max_file_size) text.reserve(static_cast<std::size_t>(size));
        std::rewind(file);
    }
    char buffer[65536];
    std::size_t n = 0;
    errno = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // An endless device (/dev/zero) would otherwise take all the memory there is.
        if (text.size() + n > max_file_size) {
            std::fclose(file);
            reason = "larger than 1 GiB";
            return false;
        }
        text.append(buffer, n);
    }
    const bool ok = std::ferror(file) == 0;
    if (!ok) reason = error_text(errno);
    std::fclose(file);
    return ok;
}

}  // namespace bench
