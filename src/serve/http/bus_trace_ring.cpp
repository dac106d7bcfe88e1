#include "serve/http/bus_trace_ring.h"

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
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != '\n') {
            // A line longer than any the trace writes is cut, not kept growing.
            if (partial_.size() < 256) partial_.push_back(data[i]);
            continue;
        }
        lines_.push_back(std::move(partial_));
        partial_.clear();
        ++total_;
        if (lines_.size() > kept_lines) lines_.pop_front();
    }
}

}  // namespace serve::http
