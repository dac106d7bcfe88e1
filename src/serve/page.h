#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "bench/output/bench_log.h"
#include "serve/loop_hook.h"
#include "serve/page_address.h"

namespace serve {

// serve's --http page: an HTTP server on threads of its own that shows the board as it runs
// and queues what a person does on the page to the board's loop (see docs/browser.md).
class Page : public LoopHook {
public:
    // The stream the board writes its bus trace into, for the page's list of transactions;
    // what it takes goes on into behind as well (--bus-trace's file) unless that is null.
    virtual std::FILE* bus_trace(std::FILE* behind) = 0;
    // Stops the server and its threads.
    virtual void stop() = 0;
};

// Listens at address and starts the server's threads; none, with a one-line error, when it
// cannot listen there or the bench was built without an HTTP library. Logs where the page is.
std::unique_ptr<Page> open_page(const PageAddress& address, bool wall_clock, bench::BenchLog& log, std::string& error);

}  // namespace serve
