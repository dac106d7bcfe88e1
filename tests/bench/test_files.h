#pragma once

#include <cstdio>
#include <string>

namespace bench_test {

// Everything written so far to a temporary file that a test handed to the bench.
inline std::string written_to(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

}  // namespace bench_test
