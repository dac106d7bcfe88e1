#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "serve/http/board_snapshot.h"
#include "serve/http/bus_trace_ring.h"
#include "serve/http/page_server.h"
#include "serve/http/request_queue.h"
#include "serve/http/snapshot_store.h"
#include "serve/page.h"
#include "wire/wire_protocol.h"

namespace serve {

namespace {

// The page is sent the board's state at most this often: as often as a screen shows it,
// however fast the pins change.
constexpr std::int64_t look_period_ns = 50000000;  // 50 ms, 20 a second

// The page on the board's loop: the steps its requests queued run as a ctl client's would,
// and a new snapshot goes to the server's threads at most every look period.
class HttpPage final : public Page {
public:
    explicit HttpPage(bool wall_clock) : server_(snapshots_, requests_, wall_clock), wall_clock_(wall_clock) {}
    ~HttpPage() override { stop(); }

    bool start(const PageAddress& address, std::string& error) {
        if (!requests_.ok() || bus_.file() == nullptr) {
            error = "no descriptors left for the page's queue and bus trace";
            return false;
        }
        return server_.start(address, error);
    }
    std::uint16_t port() const { return server_.port(); }

    std::FILE* bus_trace(std::FILE* behind) override {
        bus_.pass_on_to(behind);
        return bus_.file();
    }
    void stop() override { server_.stop(); }
    int wake_fd() const override { return requests_.fd(); }

    void take_requests(ServedBoard& board) override {
        requests_.take([&board](const std::string& step) {
            std::string body(1, static_cast<char>(wire::kind_step));
            body += step;
            const ServedBoard::Reply reply = board.handle(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
            http::RequestQueue::Answer answer;
            answer.status = reply.body.empty() ? wire::status_failed : reply.body[0];
            if (reply.body.size() > 1) answer.text.assign(reply.body.begin() + 1, reply.body.end());
            return answer;
        });
    }

    // In stepped time the board changes only when something wakes the loop, and each wake
    // comes here: a snapshot follows it within a look period, and then none until the next.
    std::int64_t look(ServedBoard& board, std::int64_t now_ns) override {
        const std::int64_t due = last_look_ns_ + look_period_ns;
        if (published_ && now_ns < due) return due;
        snapshots_.publish(snapshot_.take(board, bus_, ++number_));
        published_ = true;
        last_look_ns_ = now_ns;
        return wall_clock_ ? now_ns + look_period_ns : -1;
    }

private:
    http::SnapshotStore snapshots_;
    http::RequestQueue requests_;
    http::BusTraceRing bus_;
    http::BoardSnapshot snapshot_;
    http::PageServer server_;
    bool wall_clock_;
    bool published_ = false;
    std::int64_t last_look_ns_ = 0;
    std::uint64_t number_ = 0;
};

}  // namespace

std::unique_ptr<Page> open_page(const PageAddress& address, bool wall_clock, bench::BenchLog& log, std::string& error) {
    auto page = std::make_unique<HttpPage>(wall_clock);
    if (!page->start(address, error)) return nullptr;
    const std::string where = address.host + ":" + std::to_string(page->port());
    log.plain_always("page of the board at http://" + where + "/");
    if (!address.loopback) {
        log.plain_always("warning: the page listens on " + where +
                         ", beyond this machine's loopback: anyone who reaches it can change the board's pins");
    }
    return page;
}

}  // namespace serve
