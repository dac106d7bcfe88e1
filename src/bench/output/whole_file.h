#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace bench {

// The largest file read whole: a scenario is far smaller.
constexpr std::size_t max_file_size = std::size_t{1} << 30;

enum class FileRead { Read, Failed, TooLarge };

// Reads the whole file at path into text, reading no further than limit bytes into it, so that
// an endless device (/dev/zero) stops there: Failed, with the reason (strerror's text), if it
// cannot be opened or read; TooLarge if it holds more than limit bytes.
FileRead read_file_up_to(const std::string& path, std::size_t limit, std::string& text, std::string& reason);

// Reads the whole file at path into text; false, with the reason, if it cannot be opened or
// read or is larger than max_file_size.
bool read_whole_file(const std::string& path, std::string& text, std::string& reason);

// An open file that closes itself, unless it is standard output.
struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr && file != stdout) std::fclose(file);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace bench
