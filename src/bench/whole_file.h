#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace bench {

// Reads the whole file at path into text; false if it cannot be opened or read.
bool read_whole_file(const std::string& path, std::string& text);

// An open file that closes itself, unless it is standard output.
struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr && file != stdout) std::fclose(file);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace bench
