#include "bench/output/whole_file.h"

#include <cerrno>
#include <cstring>

namespace bench {

namespace {

std::string error_text(int error) { return std::strerror(error != 0 ? error : EIO); }

}  // namespace

FileRead read_file_up_to(const std::string& path, std::size_t limit, std::string& text, std::string& reason) {
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        reason = error_text(errno);
        return FileRead::Failed;
    }
    // One allocation of the file's size where it can be told, rather than doubling up to it.
    // A directory or a device tells sizes that are no file's: those are read as they come.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size > 0 && static_cast<unsigned long>(size) <= limit) text.reserve(static_cast<std::size_t>(size));
        std::rewind(file);
    }
    char buffer[65536];
    std::size_t n = 0;
    errno = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (text.size() + n > limit) {
            std::fclose(file);
            return FileRead::TooLarge;
        }
        text.append(buffer, n);
    }
    const bool ok = std::ferror(file) == 0;
    if (!ok) reason = error_text(errno);
    std::fclose(file);
    return ok ? FileRead::Read : FileRead::Failed;
}

bool read_whole_file(const std::string& path, std::string& text, std::string& reason) {
    const FileRead read = read_file_up_to(path, max_file_size, text, reason);
    if (read == FileRead::TooLarge) reason = "larger than 1 GiB";
    return read == FileRead::Read;
}

}  // namespace bench
