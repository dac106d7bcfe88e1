#include "serve/http/bus_trace_ring.h"

#include <algorithm>
#include <cstring>

namespace serve::http {

BusTraceRing::BusTraceRing() {
    cookie_io_functions_t functions{};
    functions.write = &BusTraceRing::write;
    file_ = ::fopencookie(this, "w", functions);
    // Each transaction's lines reach the page as it ends, not when a buffer fills.
    if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOLBF, BUFSIZ);
}

BusTraceRing::~BusTraceRing() {
    if (file_ != nullptr) std::fclose(file_);
}

ssize_t BusTraceRing::write(void* cookie, const char* data, std::size_t size) {
    BusTraceRing& ring = *static_cast<BusTraceRing*>(cookie);
    ring.take(data, size);
    if (ring.behind_ != nullptr && std::fwrite(data, 1, size, ring.behind_) != size) return -1;
    return static_cast<ssize_t>(size);
}

void BusTraceRing::take(const char* data, std::size_t size) {
    while (size > 0) {
        const char* end = static_cast<const char*>(std::memchr(data, '\n', size));
        const std::size_t piece = end == nullptr ? size : static_cast<std::size_t>(end - data);
        // A line longer than any the trace writes is cut, not kept growing.
        const std::size_t room = max_line - std::min(max_line, partial_.size());
        partial_.append(data, std::min(piece, room));
        if (end == nullptr) return;
        lines_.push_back(std::move(partial_));
        ++total_;
        partial_.clear();
        if (lines_.size() > kept_lines) {
            // The line dropped lends its room to the next.
            partial_ = std::move(lines_.front());
            partial_.clear();
            lines_.pop_front();
        }
        data = end + 1;
        size -= piece + 1;
    }
}

}  // namespace serve::http
