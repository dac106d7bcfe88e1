#pragma once

// The fuzz targets' checks: a property that does not hold prints what it is and two numbers
// that show it, then aborts, which libFuzzer reports as a finding along with the input.

#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void fail(const char* target, const char* what, long long a = 0, long long b = 0) {
    std::fprintf(stderr, "%s: %s (%lld, %lld)\n", target, what, a, b);
    std::fflush(stderr);
    std::abort();
}

inline void check(bool ok, const char* target, const char* what, long long a = 0, long long b = 0) {
    if (!ok) fail(target, what, a, b);
}

}  // namespace fuzz
