#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "serve/http/request_queue.h"
#include "serve/http/snapshot_store.h"
#include "serve/page_address.h"

namespace serve::http {

class HostCheck;

// The page's HTTP server (Debian's cpp-httplib) on threads of its own: the page's files,
// built into the program; the board's state as it is (GET /state) and as it changes
// (GET /events, Server-Sent Events); and the page's requests (POST /pin, POST /run), queued
// to the board's loop. Nothing from the file system.
class PageServer {
public:
    PageServer(SnapshotStore& snapshots, RequestQueue& requests, bool wall_clock);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // Binds to address and starts serving; false with a one-line error.
    bool start(const PageAddress& address, std::string& error);
    std::uint16_t port() const { return port_; }
    // Ends the streams and stops the server's threads.
    void stop();

    // The most connections served at once, each on a thread; the most event streams.
    static constexpr std::size_t max_connections = 256;
    static constexpr int max_streams = 16;

private:
    class Server;
    void route();

    SnapshotStore& snapshots_;
    RequestQueue& requests_;
    bool wall_clock_;
    std::unique_ptr<Server> server_;
    std::unique_ptr<HostCheck> hosts_;
    std::thread thread_;
    std::uint16_t port_ = 0;
    std::atomic<int> streams_{0};
};

}  // namespace serve::http
