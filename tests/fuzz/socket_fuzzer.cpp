// Fuzzing of what travels on mcp23016-bench serve's socket. The first byte picks the part:
// - 0: the preload library's decoding of a transfer's reply (decode_transfer_reply). A
//   message list from the input, then the rest as the server's reply: the answer is 0 or an
//   adapter's errno, and a reply taken as good fills exactly the read messages, each within
//   its room.
// - 1: the client's framing (wire::exchange) against a server that sends the rest of the
//   input and hangs up: the request goes out as one whole frame, and a reply is taken only
//   when its frame is whole and fits; anything else is EIO.
// - 3: the client's hello (wire::connect_server) against a listener that answers with the
//   rest of the input: a connection only for a whole status_ok reply, else -1 with the
//   errno its status gives (EAGAIN when the server has no room, EACCES when it refuses, EIO
//   when the reply breaks the framing) and a reason.
// - 2: the server's poll loop and listener (client_loop, socket_listener) on a real socket,
//   with up to four clients each sending frames made from the input, or raw bytes, then
//   hanging up: every reply is a whole frame with one of the protocol's statuses, no more
//   replies come than requests went, and the loop stops when told.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "i2cdev/i2c_device.h"
#include "i2cdev/transfer_encoding.h"
#include "serve/client_loop.h"
#include "serve/socket_listener.h"
#include "served_fuzz_board.h"
#include "wire/server_connection.h"
#include "wire/wire_protocol.h"

namespace {

const char* const target = "socket fuzzer";

void check(bool ok, const char* what, long long a = 0, long long b = 0) { fuzz::check(ok, target, what, a, b); }

using fuzz::Input;

// libFuzzer's timeout timer interrupts blocking calls with SIGALRM: they are taken again.
int accept_again(int listener) {
    int fd = -1;
    do {
        fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t recv_again(int fd, void* buffer, std::size_t size, int flags) {
    ssize_t n = 0;
    do {
        n = ::recv(fd, buffer, size, flags);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t send_again(int fd, const void* buffer, std::size_t size) {
    ssize_t n = 0;
    do {
        n = ::send(fd, buffer, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

void fuzz_reply(Input input) {
    const std::size_t count = 1 + input.byte() % wire::max_messages;
    i2cdev::Message messages[wire::max_messages];
    std::vector<std::uint8_t> rooms[wire::max_messages];
    std::size_t budget = wire::max_data;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t how = input.byte();
        messages[i].read = (how & 1) != 0;
        messages[i].length_first = messages[i].read && (how & 2) != 0;
        std::size_t length = messages[i].length_first ? 1 : input.u16() % 64;
        if (length > budget) length = budget;
        budget -= length;
        messages[i].length = static_cast<std::uint16_t>(length);
        const std::size_t room = messages[i].length_first ? 1 + wire::max_block : length;
        rooms[i].assign(room, 0);
        messages[i].data = rooms[i].data();
    }
    const int result = i2cdev::decode_transfer_reply(input.data, input.size, messages, count);
    check(result == 0 || result == -EIO || result == -ENXIO || result == -EINVAL || result == -ETIMEDOUT ||
              result == -EPROTO,
          "an errno no adapter gives", -result);
    if (result != 0) return;
    std::size_t filled = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!messages[i].read) continue;
        check(messages[i].length <= rooms[i].size(), "a message filled past its room", messages[i].length,
              static_cast<long long>(rooms[i].size()));
        if (messages[i].length_first) {
            check(messages[i].length >= 2 && messages[i].length <= 1 + wire::max_block, "a block of a count out of range",
                  messages[i].length);
        }
        filled += messages[i].length;
    }
    check(input.size == 1 + filled, "a good reply whose bytes are not the reads'", static_cast<long long>(input.size),
          static_cast<long long>(filled));
}

void fuzz_client_framing(Input input) {
    int ends[2];
    check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "no socket pair", errno);
    const int client = ends[0], server = ends[1];
    check(wire::set_reply_timeout(client, 5000), "no time limit on the socket", errno);
    // The server's side: everything it will say, then it hangs up.
    std::size_t sent = 0;
    while (sent < input.size) {
        ssize_t n = send_again(server, input.data + sent, input.size - sent);
        check(n > 0, "the server's bytes did not fit in the socket", errno);
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(server, SHUT_WR);
    const std::uint8_t request[3] = {wire::kind_step, 'h', 'i'};
    static std::uint8_t reply[wire::max_body];
    const std::size_t reply_max = 1 + input.size % sizeof reply;
    std::size_t reply_size = 0;
    const bool ok = wire::exchange(client, request, sizeof request, reply, reply_max, reply_size);
    // What the server got: one whole frame.
    std::uint8_t got[wire::length_bytes + sizeof request + 1];
    ssize_t n = recv_again(server, got, sizeof got, MSG_DONTWAIT);
    check(n == static_cast<ssize_t>(wire::length_bytes + sizeof request) && wire::get_u32(got) == sizeof request &&
              std::memcmp(got + wire::length_bytes, request, sizeof request) == 0,
          "the request did not go out as one frame", n);
    const std::size_t length = input.size >= wire::length_bytes ? wire::get_u32(input.data) : 0;
    const bool whole = input.size >= wire::length_bytes && length <= reply_max &&
                       input.size - wire::length_bytes >= length;
    const bool exact = whole && input.size - wire::length_bytes == length;
    // Bytes past the frame are refused when they come with it; a good frame alone is taken.
    check(!ok || whole, "a reply taken against its framing", ok, static_cast<long long>(length));
    check(ok || !exact, "a whole reply refused", static_cast<long long>(length), errno);
    if (ok) {
        check(reply_size == length && std::memcmp(reply, input.data + wire::length_bytes, length) == 0,
              "the reply is not the frame's body", static_cast<long long>(reply_size));
    } else {
        check(errno == EIO, "a broken reply gave another errno than EIO", errno);
    }
    ::close(client);
    ::close(server);
}

char socket_dir[] = "/tmp/mcp23016-socket-fuzzer-XXXXXX";

// Each run leaves its socket's directory empty; it goes when the process ends.
void remove_socket_dir() { ::rmdir(socket_dir); }

const std::string& socket_path() {
    static const std::string path = [] {
        check(::mkdtemp(socket_dir) != nullptr, "no directory for the socket", errno);
        std::atexit(remove_socket_dir);
        return std::string(socket_dir) + "/socket";
    }();
    return path;
}

void fuzz_hello(Input input) {
    std::string reason;
    serve::SocketFile made;
    const int listener = serve::open_listener(socket_path(), made, reason);
    check(listener >= 0, "no listener");
    int fd = -1;
    int error = 0;
    char why[400] = "";
    std::thread client([&] {
        fd = wire::connect_server(socket_path().c_str(), true, 5000, why, sizeof why);
        error = errno;
    });
    const int server = accept_again(listener);
    check(server >= 0, "accept failed", errno);
    std::uint8_t hello[wire::length_bytes + 1];
    std::size_t got = 0;
    while (got < sizeof hello) {
        ssize_t n = recv_again(server, hello + got, sizeof hello - got, 0);
        check(n > 0, "the hello did not come", errno);
        got += static_cast<std::size_t>(n);
    }
    check(wire::get_u32(hello) == 1 && hello[wire::length_bytes] == wire::kind_hello, "the hello is not one frame");
    std::size_t sent = 0;
    while (sent < input.size) {
        ssize_t n = send_again(server, input.data + sent, input.size - sent);
        if (n <= 0) break;  // the client gave up on a frame it could not take
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(server, SHUT_WR);
    client.join();
    const std::size_t length = input.size >= wire::length_bytes ? wire::get_u32(input.data) : 0;
    // The hello's reply has room for 256 bytes.
    const bool whole = input.size >= wire::length_bytes && length >= 1 && length <= 256 &&
                       input.size - wire::length_bytes >= length;
    const bool exact = whole && input.size - wire::length_bytes == length;
    const std::uint8_t status = whole ? input.data[wire::length_bytes] : 0xFF;
    if (fd >= 0) {
        check(whole && status == wire::status_ok, "connected without a whole ok");
        wire::close_raw(fd);
    } else {
        check(why[0] != '\0', "no reason given");
        if (exact && status == wire::status_ok) fuzz::fail(target, "a whole ok refused", error);
        else if (exact && status == wire::status_busy) check(error == EAGAIN, "no room but not EAGAIN", error);
        else if (exact) check(error == EACCES, "a refusal but not EACCES", error, status);
        else check(error == EIO || error == EACCES || error == EAGAIN, "a broken hello's errno", error);
    }
    ::close(server);
    serve::close_listener(listener, socket_path(), made);
}

struct Peer {
    int fd = -1;
    std::vector<std::uint8_t> out;
    std::size_t sent = 0;
    std::vector<std::uint8_t> in;
    std::size_t requests = 0;
    bool raw = false;  // raw bytes may hold frames of their own
    bool hung_up = false;
    bool done = false;
};

double seconds_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void fuzz_server_loop(Input input) {
    fuzz::ServedFuzzBoard board(target, "chip U1 address 0x20 GENERATE_TPCLKOUT=0\nset U1.GP0 0xFF\n");

    std::string reason;
    serve::SocketFile made;
    const int listener = serve::open_listener(socket_path(), made, reason);
    check(listener >= 0, "no listener");
    int stop[2];
    check(::pipe2(stop, O_CLOEXEC) == 0, "no pipe", errno);

    // The clients and what each sends: frames of the input's bytes, or raw bytes.
    std::vector<Peer> peers(1 + input.byte() % 4);
    while (!input.empty()) {
        Peer& peer = peers[input.byte() % peers.size()];
        const std::uint8_t how = input.byte();
        std::size_t length = input.u16() % 512;
        if (length > input.size) length = input.size;
        if (how % 8 != 0) {
            std::uint8_t head[wire::length_bytes];
            wire::put_u32(head, static_cast<std::uint32_t>(length));
            peer.out.insert(peer.out.end(), head, head + sizeof head);
            ++peer.requests;
        } else {
            peer.raw = true;
        }
        peer.out.insert(peer.out.end(), input.data, input.data + length);
        input.data += length;
        input.size -= length;
    }
    for (Peer& peer : peers) {
        peer.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socket_path().c_str(), socket_path().size() + 1);
        check(::connect(peer.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "connect failed", errno);
    }

    std::atomic<bool> finished{false};
    std::thread loop([&] {
        serve::serve_clients(listener, stop[0], board.served, board.log, false);
        finished = true;
    });
    const double deadline = seconds_now() + 8;
    for (;;) {
        // A loop that stopped (a quit) leaves the clients it never took waiting in the
        // listener's queue: what the others got is all there is.
        const bool last_look = finished;
        std::vector<pollfd> fds;
        for (Peer& peer : peers) {
            if (peer.sent == peer.out.size() && !peer.hung_up) {
                ::shutdown(peer.fd, SHUT_WR);
                peer.hung_up = true;
            }
            short events = static_cast<short>((peer.done ? 0 : POLLIN) | (peer.hung_up ? 0 : POLLOUT));
            fds.push_back(pollfd{peer.fd, events, 0});
        }
        bool all_done = true;
        for (const Peer& peer : peers) all_done = all_done && peer.done;
        if (all_done) break;
        check(seconds_now() < deadline, "the server neither answered nor hung up in 8 s");
        ::poll(fds.data(), fds.size(), last_look ? 0 : 100);
        for (std::size_t i = 0; i < peers.size(); ++i) {
            Peer& peer = peers[i];
            if ((fds[i].revents & POLLOUT) != 0 && !peer.hung_up) {
                ssize_t n = send_again(peer.fd, peer.out.data() + peer.sent, peer.out.size() - peer.sent);
                if (n > 0) peer.sent += static_cast<std::size_t>(n);
                if (n < 0 && errno != EAGAIN) peer.sent = peer.out.size();  // the server hung up first
            }
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !peer.done) {
                std::uint8_t buffer[16384];
                ssize_t n = recv_again(peer.fd, buffer, sizeof buffer, 0);
                if (n > 0) peer.in.insert(peer.in.end(), buffer, buffer + n);
                if (n == 0 || (n < 0 && errno != EAGAIN)) {
                    peer.done = true;
                    peer.sent = peer.out.size();
                }
            }
        }
        if (last_look) break;
    }
    // Everything a stopped loop sent is in the sockets by now.
    for (Peer& peer : peers) {
        std::uint8_t buffer[16384];
        ssize_t n = 0;
        while (!peer.done && (n = ::recv(peer.fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            peer.in.insert(peer.in.end(), buffer, buffer + n);
        }
    }
    const char one = 1;
    check(::write(stop[1], &one, 1) == 1, "cannot stop the loop", errno);
    loop.join();

    for (const Peer& peer : peers) {
        std::size_t at = 0, replies = 0;
        while (peer.in.size() - at >= wire::length_bytes) {
            const std::size_t length = wire::get_u32(peer.in.data() + at);
            check(length >= 1 && length <= wire::max_body, "a reply frame of a bad length", static_cast<long long>(length));
            check(peer.in.size() - at - wire::length_bytes >= length, "a reply cut short", static_cast<long long>(length));
            const std::uint8_t answer = peer.in[at + wire::length_bytes];
            check(answer <= wire::status_busy, "a status the protocol does not have", answer);
            at += wire::length_bytes + length;
            ++replies;
        }
        check(at == peer.in.size(), "bytes after the last reply", static_cast<long long>(peer.in.size() - at));
        check(peer.raw || replies <= peer.requests, "more replies than requests", static_cast<long long>(replies),
              static_cast<long long>(peer.requests));
        ::close(peer.fd);
    }
    ::close(stop[0]);
    ::close(stop[1]);
    serve::close_listener(listener, socket_path(), made);
    board.served.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input{data, size};
    switch (input.byte() % 4) {
        case 0: fuzz_reply(input); break;
        case 1: fuzz_client_framing(input); break;
        case 2: fuzz_server_loop(input); break;
        default: fuzz_hello(input); break;
    }
    return 0;
}
