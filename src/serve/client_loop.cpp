#include "serve/client_loop.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <limits>
#include <list>
#include <vector>

#include "serve/socket_listener.h"
#include "wire/wire_protocol.h"

namespace serve {

namespace {

// The replies a client may leave unread beyond what its socket holds; past this it is cut
// off, so that a client that sends and never reads costs the server bounded memory.
constexpr std::size_t max_unread_bytes = 1 << 20;

const char* const source = "serve";

struct Client {
    int fd = -1;
    int id = 0;
    bool refused = false;
    uid_t uid = 0;
    std::vector<std::uint8_t> in;
    // Replies the socket had no room for, from out_sent on: sent as it drains.
    std::vector<std::uint8_t> out;
    std::size_t out_sent = 0;
    // Whether the epoll set wakes the server when the socket has room: only while replies wait.
    bool watching_out = false;
    bool queued = false;   // in the queue for the bus (wall-clock mode)
    bool cut_off = false;  // left too many replies unread
    bool waiting = false;  // a reply held until the board's time (wall-clock mode)
    ServedBoard::Reply held;
};

// The wall clock's nanoseconds in a second.
constexpr std::int64_t ns_per_s = host::ps_per_s / host::ps_per_ns;

// Nanoseconds of the monotonic clock; picoseconds only for spans, so that a long uptime
// cannot overflow them.
std::int64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * ns_per_s + now.tv_nsec;
}

// A frame for a socket that is closed at once: what fits goes, the rest is lost.
void send_last_frame(int fd, const std::vector<std::uint8_t>& body) {
    std::uint8_t length[wire::length_bytes];
    wire::put_u32(length, static_cast<std::uint32_t>(body.size()));
    iovec parts[2] = {{length, sizeof length}, {const_cast<std::uint8_t*>(body.data()), body.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
}

class Loop {
public:
    Loop(int listener, int signal_fd, ServedBoard& board, bench::BenchLog& log, bool wall_clock, LoopHook* hook)
        : listener_(listener), signal_fd_(signal_fd), board_(board), log_(log), wall_clock_(wall_clock), hook_(hook),
          hook_due_(hook != nullptr ? 0 : -1) {}

    void run() {
        // Each client takes a descriptor; a kernel adapter has no limit of its own.
        open_file_limit_ = raise_open_file_limit();
        spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (epoll_fd_ < 0) {
            log_.failure(board_.now(), source, std::string("error: no epoll set: ") + std::strerror(errno));
            return;
        }
        watch(signal_fd_, &signal_fd_, EPOLLIN, EPOLL_CTL_ADD);
        watch(listener_, &listener_, EPOLLIN, EPOLL_CTL_ADD);
        watch(board_.followers().poll_fd(), &board_.followers(), EPOLLIN, EPOLL_CTL_ADD);
        if (hook_ != nullptr) watch(hook_->wake_fd(), &hook_, EPOLLIN, EPOLL_CTL_ADD);
        start_ns_ = monotonic_ns();
        start_time_ = board_.now();
        last_catch_up_ns_ = start_ns_;
        while (!stop_) {
            if (wall_clock_) serve_due();
            poll_once();
            serve_hook();
            if (board_.stopped()) stop_ = true;
        }
        // The outputs end where the clock stands when the server stops.
        if (wall_clock_) catch_up();
        for (Client& client : clients_) ::close(client.fd);
        if (spare_fd_ >= 0) ::close(spare_fd_);
        ::close(epoll_fd_);
    }

private:
    bench::SimTime wall_now() const { return start_time_ + (monotonic_ns() - start_ns_) * host::ps_per_ns; }
    // The monotonic clock's nanosecond at which the board's time reaches time, rounded up.
    std::int64_t wall_ns_at(bench::SimTime time) const {
        return start_ns_ + (time - start_time_ + host::ps_per_ns - 1) / host::ps_per_ns;
    }

    void catch_up() {
        board_.catch_up(wall_now());
        last_catch_up_ns_ = monotonic_ns();
    }

    // The hook's look at the board, with the board brought up to the clock when it is due.
    void serve_hook() {
        if (hook_ == nullptr || stop_) return;
        const std::int64_t now = monotonic_ns();
        if (wall_clock_ && hook_due_ >= 0 && now >= hook_due_) catch_up();
        hook_due_ = hook_->look(board_, now);
    }

    // Whether a transaction may start: the last one has ended on the wall clock too.
    bool bus_free() const { return !wall_clock_ || board_.now() <= wall_now(); }

    // Wall-clock mode: what falls due without a request. The board's time is brought up to
    // the clock now and then (ServedBoard::catch_up_period_ns), held replies go out once
    // their time has come or their wait is over, and the clients waiting for the bus take it
    // in the order they asked for it, one transaction each.
    void serve_due() {
        if (monotonic_ns() - last_catch_up_ns_ >= board_.catch_up_period_ns()) catch_up();
        for (auto it = clients_.begin(); it != clients_.end() && waiting_clients_ > 0;) {
            if (it->waiting && board_.reply_due(it->held, wall_now())) {
                set_waiting(*it, false);
                if (!send_reply(*it, it->held.body) || !take_requests(*it)) {
                    it = drop(it, "left");
                    continue;
                }
            }
            ++it;
        }
        while (!stop_ && !bus_queue_.empty() && bus_free()) {
            Client* next = bus_queue_.front();
            if (!take_requests(*next)) {
                auto it = std::find_if(clients_.begin(), clients_.end(), [&](const Client& c) { return &c == next; });
                drop(it, "left");
            }
        }
    }

    // How long poll may sleep; false for as long as nothing comes. Until the hook's next look,
    // and in wall-clock mode until the first held reply or the bus is due to come free for a
    // client waiting for it, or the board's time is to be brought up to the clock.
    bool poll_timeout(timespec& timeout) const {
        if (!wall_clock_ && hook_due_ < 0) return false;
        const std::int64_t now = monotonic_ns();
        std::int64_t due = hook_due_ >= 0 ? hook_due_ : std::numeric_limits<std::int64_t>::max();
        if (wall_clock_) {
            due = std::min(due, last_catch_up_ns_ + board_.catch_up_period_ns());
            for (auto it = clients_.begin(); it != clients_.end() && waiting_clients_ > 0; ++it) {
                if (it->waiting) due = std::min(due, wall_ns_at(it->held.wait_until));
            }
            if (!bus_queue_.empty()) due = std::min(due, wall_ns_at(board_.now()));
        }
        const std::int64_t wait = std::max<std::int64_t>(0, due - now);
        timeout.tv_sec = static_cast<time_t>(wait / ns_per_s);
        timeout.tv_nsec = static_cast<long>(wait % ns_per_s);
        return true;
    }

    void watch(int fd, void* what, std::uint32_t events, int operation) {
        epoll_event event{};
        event.events = events;
        event.data.ptr = what;
        ::epoll_ctl(epoll_fd_, operation, fd, &event);
    }

    // A client waiting for a wait step's reply sends nothing that is read until it has it.
    void set_waiting(Client& client, bool waiting) {
        if (client.waiting == waiting) return;
        client.waiting = waiting;
        waiting_clients_ += waiting ? 1 : -1;
        watch_client(client);
    }

    // A client is read unless it waits for a held reply, and written while replies wait for
    // room in its socket.
    void watch_client(Client& client) {
        std::uint32_t events = client.waiting ? 0u : static_cast<std::uint32_t>(EPOLLIN);
        client.watching_out = client.out_sent < client.out.size();
        if (client.watching_out) events |= EPOLLOUT;
        watch(client.fd, &client, events, EPOLL_CTL_MOD);
    }

    // Sends what the client's socket has room for, never waiting; false when the client is
    // gone or has left more unread than the server keeps for it.
    bool flush(Client& client) {
        while (client.out_sent < client.out.size()) {
            ssize_t n = ::send(client.fd, client.out.data() + client.out_sent, client.out.size() - client.out_sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) break;
            if (n <= 0) return false;
            client.out_sent += static_cast<std::size_t>(n);
        }
        const std::size_t unread = client.out.size() - client.out_sent;
        if (unread == 0) {
            client.out.clear();
            client.out_sent = 0;
        }
        if (unread > max_unread_bytes) {
            client.cut_off = true;
            return false;
        }
        if (client.watching_out != (unread > 0)) watch_client(client);
        return true;
    }

    bool send_reply(Client& client, const std::vector<std::uint8_t>& body) {
        std::uint8_t length[wire::length_bytes];
        wire::put_u32(length, static_cast<std::uint32_t>(body.size()));
        client.out.insert(client.out.end(), length, length + sizeof length);
        client.out.insert(client.out.end(), body.begin(), body.end());
        return flush(client);
    }

    int wait_for_events(const timespec* timeout) {
        int n = ::epoll_pwait2(epoll_fd_, ready_, max_ready, timeout, nullptr);
        if (n >= 0 || errno != ENOSYS) return n;
        // A kernel before 5.11: whole milliseconds, rounded up so that nothing is served early.
        int ms = -1;
        if (timeout != nullptr) {
            const std::int64_t whole =
                static_cast<std::int64_t>(timeout->tv_sec) * 1000 + (timeout->tv_nsec + 999999) / 1000000;
            ms = static_cast<int>(std::min<std::int64_t>(whole, INT_MAX));
        }
        return ::epoll_wait(epoll_fd_, ready_, max_ready, ms);
    }

    void poll_once() {
        timespec timeout{};
        const bool timed = poll_timeout(timeout);
        ready_count_ = wait_for_events(timed ? &timeout : nullptr);
        if (ready_count_ < 0) {
            ready_count_ = 0;
            if (errno == EINTR) return;
            log_.failure(board_.now(), source, std::string("error: epoll_wait failed: ") + std::strerror(errno));
            stop_ = true;
            return;
        }
        if (ready_count_ == 0) return;
        // Whatever woke the server is logged at the clock's time: a client that connects or
        // leaves, a signal.
        if (wall_clock_) catch_up();
        bool accept = false;
        for (int i = 0; i < ready_count_; ++i) {
            if (ready_[i].data.ptr == &signal_fd_) {
                log_.line(board_.now(), source, "stopping on a signal");
                stop_ = true;
                return;
            }
            if (ready_[i].data.ptr == &listener_) accept = true;
            if (ready_[i].data.ptr == &hook_) {
                hook_->take_requests(board_);
                ready_[i].data.ptr = nullptr;
            }
        }
        for (int i = 0; i < ready_count_ && !stop_; ++i) {
            void* what = ready_[i].data.ptr;
            if (what == nullptr || what == &listener_) continue;
            if (what == &board_.followers()) {
                board_.followers().service();
                continue;
            }
            Client& client = *static_cast<Client*>(what);
            const std::uint32_t events = ready_[i].events;
            bool ok = (events & EPOLLOUT) == 0 || flush(client);
            if (ok && (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) ok = read_client(client);
            if (ok) continue;
            // Found among all only when it goes.
            auto it = std::find_if(clients_.begin(), clients_.end(), [&](const Client& c) { return &c == what; });
            drop(it, client.in.empty() ? "left" : "left in the middle of a request");
        }
        ready_count_ = 0;
        if (accept && !stop_) accept_client();
    }

    void accept_client() {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
            refuse_for_lack_of_descriptors(errno);
            return;
        }
        if (fd < 0) return;
        Client client;
        client.fd = fd;
        client.id = ++last_id_;
        uid_t uid = 0;
        if (!peer_uid(fd, uid) || uid != ::geteuid()) {
            client.refused = true;
            client.uid = uid;
            log_.failure(board_.now(), source, "refused client " + std::to_string(client.id) + " of uid " +
                                                   std::to_string(uid) + ": not the server's user");
        } else {
            log_.line(board_.now(), source, "client " + std::to_string(client.id) + " connected");
        }
        clients_.push_back(std::move(client));
        watch(fd, &clients_.back(), EPOLLIN, EPOLL_CTL_ADD);
    }

    // Out of descriptors, the server would see the listener ready for ever. It gives up a
    // descriptor kept for this, takes the client on it to say why it must go, and keeps the
    // descriptor again.
    void refuse_for_lack_of_descriptors(int error) {
        const std::string why = error == EMFILE ? std::to_string(clients_.size()) +
                                                      " clients are connected, as many as the server's limit of " +
                                                      std::to_string(open_file_limit_) +
                                                      " open files allows (RLIMIT_NOFILE)"
                                                : "the system has no file descriptor left (fs.file-max)";
        log_.failure(board_.now(), source, "refused a client: " + why);
        if (spare_fd_ < 0) return;
        ::close(spare_fd_);
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // The client's hello comes first; the answer to it says there is no room.
            send_last_frame(fd, reply_with_text(wire::status_busy, why).body);
            ::close(fd);
        }
        spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    std::list<Client>::iterator drop(std::list<Client>::iterator it, const char* how) {
        if (it->cut_off) {
            log_.failure(board_.now(), source,
                         "client " + std::to_string(it->id) + " cut off: it left more than " +
                             std::to_string(max_unread_bytes) + " bytes of replies unread");
        } else if (!it->refused && it->fd >= 0) {
            log_.line(board_.now(), source, "client " + std::to_string(it->id) + " " + how);
        }
        if (it->queued) bus_queue_.erase(std::find(bus_queue_.begin(), bus_queue_.end(), &*it));
        // Its events later in this wake are for nobody.
        for (int i = 0; i < ready_count_; ++i) {
            if (ready_[i].data.ptr == &*it) ready_[i].data.ptr = nullptr;
        }
        if (it->waiting) --waiting_clients_;
        board_.forget(it->held);
        if (it->fd >= 0) ::close(it->fd);
        return clients_.erase(it);
    }

    // False when the client is gone or must go.
    bool read_client(Client& client) {
        std::uint8_t buffer[16384];
        ssize_t n = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        if (n <= 0) return false;
        client.in.insert(client.in.end(), buffer, buffer + n);
        return take_requests(client);
    }

    // Wall-clock mode: whether the client's request may take the bus now. Another client's
    // transaction still on it, or clients that asked before, make it wait its turn at the end
    // of the queue; the one at the front takes the bus once it is free.
    bool take_bus(Client& client) {
        if (bus_free() && (bus_queue_.empty() || bus_queue_.front() == &client)) {
            if (client.queued) {
                bus_queue_.pop_front();
                client.queued = false;
            }
            return true;
        }
        if (!client.queued) {
            bus_queue_.push_back(&client);
            client.queued = true;
        }
        return false;
    }

    // Answers every whole request in the client's buffer, until one must wait.
    bool take_requests(Client& client) {
        std::size_t at = 0;
        bool ok = true;
        while (ok && !client.waiting && !stop_ && client.in.size() - at >= wire::length_bytes) {
            std::size_t length = wire::get_u32(client.in.data() + at);
            if (length > wire::max_body) {
                // The stream's framing cannot be trusted past this: answer, then part.
                send_reply(client, reply_with_text(wire::status_refused, "a request of " + std::to_string(length) +
                                                                             " bytes; at most " + std::to_string(wire::max_body)).body);
                log_.failure(board_.now(), source, "client " + std::to_string(client.id) + " sent an overlong request");
                return false;
            }
            if (client.in.size() - at - wire::length_bytes < length) break;
            const std::uint8_t* body = client.in.data() + at + wire::length_bytes;
            if (client.refused) {
                send_reply(client, reply_with_text(wire::status_refused, "this server serves only its own user").body);
                return false;
            }
            if (wall_clock_) {
                if (!take_bus(client)) break;
                catch_up();
            }
            at += wire::length_bytes + length;
            ServedBoard::Reply reply = board_.handle(body, length);
            if (reply.follow) {
                // The connection is the followers' from now on, and leaves the clients.
                ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, client.fd, nullptr);
                log_.line(board_.now(), source, "client " + std::to_string(client.id) + " follows the log");
                board_.followers().add(client.fd);
                client.fd = -1;
                return false;
            }
            // A reply goes out no earlier than the clock reaches the end of its bus time.
            if (wall_clock_ && reply.wait_until < 0 && board_.now() > wall_now()) reply.wait_until = board_.now();
            if (reply.wait_until >= 0) {
                client.held = std::move(reply);
                set_waiting(client, true);
                break;
            }
            ok = send_reply(client, reply.body);
            if (reply.quit) {
                log_.line(board_.now(), source, "client " + std::to_string(client.id) + " asked to quit");
                stop_ = true;
            }
        }
        client.in.erase(client.in.begin(), client.in.begin() + static_cast<std::ptrdiff_t>(at));
        return ok;
    }

    int listener_;
    int signal_fd_;
    ServedBoard& board_;
    bench::BenchLog& log_;
    bool wall_clock_;
    LoopHook* hook_;
    // When the hook next wants a look: at once at the start; -1 not until a wake, and always
    // without a hook, so that a loop with nothing due sleeps until something comes.
    std::int64_t hook_due_;
    std::int64_t start_ns_ = 0;
    std::int64_t last_catch_up_ns_ = 0;
    // The clients whose whole request waits in their buffer for the bus, in the order they
    // asked for it: as a kernel adapter's bus lock queues its waiters.
    std::deque<Client*> bus_queue_;
    bench::SimTime start_time_ = 0;
    std::list<Client> clients_;
    // Every descriptor the loop waits on, in one epoll set: a wake costs what the ready ones
    // cost, however many clients sit idle.
    int epoll_fd_ = -1;
    static constexpr int max_ready = 64;
    epoll_event ready_[max_ready] = {};
    int ready_count_ = 0;
    int waiting_clients_ = 0;
    int last_id_ = 0;
    bool stop_ = false;
    unsigned long long open_file_limit_ = 0;
    int spare_fd_ = -1;
};

}  // namespace

void serve_clients(int listener, int signal_fd, ServedBoard& board, bench::BenchLog& log, bool wall_clock,
                   LoopHook* hook) {
    Loop loop(listener, signal_fd, board, log, wall_clock, hook);
    loop.run();
}

}  // namespace serve
