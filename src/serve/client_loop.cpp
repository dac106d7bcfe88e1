#include "serve/client_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <vector>

#include "i2cdev/wire_protocol.h"
#include "serve/socket_listener.h"

namespace serve {

namespace {

// How long a reply may wait for a client that does not read it.
constexpr int send_timeout_ms = 1000;
// How often wall-clock mode moves simulated time on while nobody asks anything.
constexpr int wall_tick_ms = 5;
// A driver's requests come in bursts, each sent as soon as the last answer is in. A server
// that sleeps between them must be woken for each one, which on another core of a virtual
// machine costs more than the request itself; so it keeps looking for this long after its
// last request before it sleeps.
constexpr std::int64_t burst_ns = 50000;
constexpr bench::SimTime ps_per_ns = 1000;

const char* const source = "serve";

struct Client {
    int fd = -1;
    int id = 0;
    bool refused = false;
    uid_t uid = 0;
    std::vector<std::uint8_t> in;
    bool waiting = false;  // a wait step's reply, held until its time
    ServedBoard::Reply held;
};

// Nanoseconds of the monotonic clock; picoseconds only for spans, so that a long uptime
// cannot overflow them.
std::int64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool send_frame(int fd, const std::vector<std::uint8_t>& body) {
    std::uint8_t length[wire::length_bytes];
    wire::put_u32(length, static_cast<std::uint32_t>(body.size()));
    iovec parts[2] = {{length, sizeof length}, {const_cast<std::uint8_t*>(body.data()), body.size()}};
    std::size_t total = sizeof length + body.size();
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(total)) return true;
    if (n < 0) return false;
    // The rest of a large reply, after a short write.
    std::vector<std::uint8_t> all(length, length + sizeof length);
    all.insert(all.end(), body.begin(), body.end());
    std::size_t sent = static_cast<std::size_t>(n);
    while (sent < total) {
        ssize_t more = ::send(fd, all.data() + sent, total - sent, MSG_NOSIGNAL);
        if (more < 0 && errno == EINTR) continue;
        if (more <= 0) return false;
        sent += static_cast<std::size_t>(more);
    }
    return true;
}

class Loop {
public:
    Loop(int listener, int signal_fd, ServedBoard& board, bench::BenchLog& log, bool wall_clock)
        : listener_(listener), signal_fd_(signal_fd), board_(board), log_(log), wall_clock_(wall_clock) {}

    void run() {
        // Each client takes a descriptor; a kernel adapter has no limit of its own.
        open_file_limit_ = raise_open_file_limit();
        spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        start_ns_ = monotonic_ns();
        start_time_ = board_.now();
        while (!stop_) {
            if (wall_clock_) {
                board_.run_until(wall_now());
                answer_due_waits();
            }
            poll_once();
        }
        for (Client& client : clients_) ::close(client.fd);
        if (spare_fd_ >= 0) ::close(spare_fd_);
    }

private:
    bench::SimTime wall_now() const { return start_time_ + (monotonic_ns() - start_ns_) * ps_per_ns; }

    void answer_due_waits() {
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (it->waiting && wall_now() >= it->held.wait_until) {
                board_.run_until(it->held.wait_until);
                it->waiting = false;
                if (!send_frame(it->fd, it->held.body) || !take_requests(*it)) {
                    it = drop(it, "left");
                    continue;
                }
            }
            ++it;
        }
    }

    int poll_timeout() const {
        if (monotonic_ns() - last_request_ns_ < burst_ns) return 0;
        if (!wall_clock_) return -1;
        return wall_tick_ms;
    }

    void poll_once() {
        std::vector<pollfd>& fds = poll_fds_;
        fds.clear();
        fds.push_back(pollfd{signal_fd_, POLLIN, 0});
        fds.push_back(pollfd{listener_, POLLIN, 0});
        for (const Client& client : clients_) {
            fds.push_back(pollfd{client.fd, static_cast<short>(client.waiting ? 0 : POLLIN), 0});
        }
        int n = ::poll(fds.data(), fds.size(), poll_timeout());
        if (n < 0) {
            if (errno == EINTR) return;
            log_.failure(board_.now(), source, std::string("error: poll failed: ") + std::strerror(errno));
            stop_ = true;
            return;
        }
        if (n == 0) return;
        if (fds[0].revents != 0) {
            log_.line(board_.now(), source, "stopping on a signal");
            stop_ = true;
            return;
        }
        std::size_t i = 2;
        for (auto it = clients_.begin(); it != clients_.end() && !stop_; ++i) {
            short events = fds[i].revents;
            if (events == 0) {
                ++it;
                continue;
            }
            last_request_ns_ = monotonic_ns();
            if (!read_client(*it)) {
                it = drop(it, it->in.empty() ? "left" : "left in the middle of a request");
                continue;
            }
            ++it;
        }
        if (fds[1].revents != 0 && !stop_) accept_client();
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
        timeval timeout{send_timeout_ms / 1000, (send_timeout_ms % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        clients_.push_back(std::move(client));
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
            send_frame(fd, reply_with_text(wire::status_busy, why).body);
            ::close(fd);
        }
        spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    std::list<Client>::iterator drop(std::list<Client>::iterator it, const char* how) {
        if (!it->refused) log_.line(board_.now(), source, "client " + std::to_string(it->id) + " " + how);
        ::close(it->fd);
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

    // Answers every whole request in the client's buffer, until one must wait.
    bool take_requests(Client& client) {
        std::size_t at = 0;
        bool ok = true;
        while (ok && !client.waiting && !stop_ && client.in.size() - at >= wire::length_bytes) {
            std::size_t length = wire::get_u32(client.in.data() + at);
            if (length > wire::max_body) {
                // The stream's framing cannot be trusted past this: answer, then part.
                send_frame(client.fd, reply_with_text(wire::status_refused, "a request of " + std::to_string(length) +
                                                                                " bytes; at most " + std::to_string(wire::max_body)).body);
                log_.failure(board_.now(), source, "client " + std::to_string(client.id) + " sent an overlong request");
                return false;
            }
            if (client.in.size() - at - wire::length_bytes < length) break;
            const std::uint8_t* body = client.in.data() + at + wire::length_bytes;
            at += wire::length_bytes + length;
            if (client.refused) {
                send_frame(client.fd, reply_with_text(wire::status_refused, "this server serves only its own user").body);
                return false;
            }
            ServedBoard::Reply reply = board_.handle(body, length);
            if (reply.wait_until >= 0) {
                client.waiting = true;
                client.held = std::move(reply);
                break;
            }
            ok = send_frame(client.fd, reply.body);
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
    std::int64_t start_ns_ = 0;
    std::int64_t last_request_ns_ = 0;
    bench::SimTime start_time_ = 0;
    std::list<Client> clients_;
    // The descriptors poll_once watches, kept from one call to the next: while a driver's
    // burst goes on the loop polls without sleeping, and need not allocate each time.
    std::vector<pollfd> poll_fds_;
    int last_id_ = 0;
    bool stop_ = false;
    unsigned long long open_file_limit_ = 0;
    int spare_fd_ = -1;
};

}  // namespace

void serve_clients(int listener, int signal_fd, ServedBoard& board, bench::BenchLog& log, bool wall_clock) {
    Loop loop(listener, signal_fd, board, log, wall_clock);
    loop.run();
}

}  // namespace serve
