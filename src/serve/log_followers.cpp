/*
 * Passes log texts on to followers' sockets without blocking, and keeps for each follower what its
 * socket does not take. log_text frames a text, adds it to pending and flushes; if bytes are left
 * over, flush asks epoll for EPOLLOUT, and service goes on sending once there is room. Epoll
 * events carry the address of a Follower, which holds because a list does not move its elements.
 * The methods take no lock, so calls to them must not overlap.
 */
#include "serve/log_followers.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "wire/wire_protocol.h"

namespace serve {

namespace {

// At the end the followers get the summary: so long at most is spent handing it over to
// followers that read slowly.
constexpr int last_flush_ms = 500;

// The length counts the status byte along with the text, hence the plus one: "abc" gives a length
// of 4, then the status, then the three characters.
std::string frame(const std::string& text) {
    std::string framed(wire::length_bytes, '\0');
    wire::put_u32(reinterpret_cast<std::uint8_t*>(framed.data()), static_cast<std::uint32_t>(text.size() + 1));
    framed += static_cast<char>(wire::status_ok);
    framed += text;
    return framed;
}

std::string dropped_line(std::uint64_t dropped) {
    return "follow: " + std::to_string(dropped) + " lines of the log dropped here: this follower did not read them in time\n";
}

// A text without a newline counts as one line, so that dropped is above zero after any drop and
// the notice is sent.
std::size_t count_lines(const std::string& text) {
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return lines > 0 ? lines : 1;
}

std::int64_t monotonic_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

LogFollowers::LogFollowers() : epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)) {}

LogFollowers::~LogFollowers() {
    // The last lines (the summary) go out to whoever still reads, for a short while.
    const std::int64_t end = monotonic_ms() + last_flush_ms;
    for (Follower& follower : followers_) {
        // What was dropped last is said even where no later line fits.
        if (follower.dropped > 0) follower.pending += frame(dropped_line(follower.dropped));
        // flush also returns true when the socket is full, and the loop then polls for room. The
        // deadline is shared: a slow follower uses up the time of those after it, though each
        // still gets one flush.
        while (!follower.pending.empty() && flush(follower) && !follower.pending.empty()) {
            const std::int64_t left = end - monotonic_ms();
            if (left <= 0) break;
            pollfd ready{follower.fd, POLLOUT, 0};
            if (::poll(&ready, 1, static_cast<int>(left)) <= 0) break;
        }
        ::close(follower.fd);
    }
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

void LogFollowers::add(int fd) {
    Follower& follower = followers_.emplace_back();
    follower.fd = fd;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.ptr = &follower;
    // add owns fd from its first line on: if it cannot be watched, remove closes it.
    if (epoll_fd_ < 0 || ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) remove(std::prev(followers_.end()));
}

// EPOLLOUT is asked for only while bytes are pending. A socket with room reports it on every wait,
// which would keep poll_fd readable and the server's loop awake.
void LogFollowers::watch(Follower& follower, bool out) {
    if (follower.watching_out == out) return;
    follower.watching_out = out;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | (out ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
    event.data.ptr = &follower;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, follower.fd, &event);
}

LogFollowers::Iterator LogFollowers::remove(Iterator it) {
    ::close(it->fd);  // which takes it out of the epoll set too
    return followers_.erase(it);
}

bool LogFollowers::flush(Follower& follower) {
    while (!follower.pending.empty()) {
        const ssize_t sent =
            ::send(follower.fd, follower.pending.data(), follower.pending.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The follower is not removed here, because the callers hold the iterator and have to step
        // past it.
        if (sent <= 0) return false;
        follower.pending.erase(0, static_cast<std::size_t>(sent));
    }
    watch(follower, !follower.pending.empty());
    return true;
}

void LogFollowers::log_text(const std::string& text) {
    for (auto it = followers_.begin(); it != followers_.end();) {
        Follower& follower = *it;
        std::string framed = frame(text);
        if (follower.dropped > 0) {
            framed = frame(dropped_line(follower.dropped)) + framed;
        }
        // A frame is queued whole or not at all, notice included, so the stream stays readable.
        // With 262000 bytes pending, a 200-byte frame would pass the limit of 262144 and is
        // dropped.
        if (follower.pending.size() + framed.size() > max_pending) {
            follower.dropped += count_lines(text);
            ++it;
            continue;
        }
        follower.dropped = 0;
        follower.pending += framed;
        it = flush(follower) ? std::next(it) : remove(it);
    }
}

void LogFollowers::service() {
    epoll_event ready[16];
    // A timeout of 0 keeps this from blocking. If more than 16 followers are ready, the others
    // stay ready for the next call.
    const int n = ::epoll_wait(epoll_fd_, ready, 16, 0);
    for (int i = 0; i < n; ++i) {
        // The event gives only an address; remove needs the list iterator that belongs to it.
        auto it = std::find_if(followers_.begin(), followers_.end(),
                               [&](const Follower& f) { return &f == ready[i].data.ptr; });
        if (it == followers_.end()) continue;
        bool gone = (ready[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
        if (!gone && (ready[i].events & EPOLLIN) != 0) {
            // A follower sends nothing more; whatever it does send is read and let go.
            char buffer[512];
            const ssize_t got = ::recv(it->fd, buffer, sizeof buffer, MSG_DONTWAIT);
            gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
        }
        if (!gone && (ready[i].events & EPOLLOUT) != 0) gone = !flush(*it);
        if (gone) remove(it);
    }
}

}  // namespace serve
