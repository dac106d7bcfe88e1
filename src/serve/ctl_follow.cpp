/*
 * Sends one request over a connected socket, then reads reply frames, each a length followed by a
 * body, and copies their text to standard output. How the loop ends decides the return value: the
 * end of the stream gives exit_passed, while a failed send, a frame out of bounds or a refusal
 * gives exit_usage after a line on stderr.
 */
#include "serve/ctl_follow.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/board/exit_status.h"
#include "wire/server_connection.h"
#include "wire/wire_protocol.h"

namespace serve {

namespace {

void say(const std::string& text) { std::fputs(("mcp23016-bench ctl: " + text + "\n").c_str(), stderr); }

// size bytes into buffer; false at the end of the stream or on an error.
bool receive(int fd, std::uint8_t* buffer, std::size_t size) {
    // recv may hand over fewer bytes than asked for, so the pieces are added up until size is
    // reached.
    std::size_t have = 0;
    while (have < size) {
        const ssize_t got = ::recv(fd, buffer + have, size - have, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        have += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

int follow_log(int fd, const std::string& socket) {
    // The kind byte and "follow" make 7 bytes, within the 16 that frame keeps after its length.
    const std::string request = std::string(1, static_cast<char>(wire::kind_step)) + "follow";
    std::uint8_t frame[wire::length_bytes + 16];
    wire::put_u32(frame, static_cast<std::uint32_t>(request.size()));
    for (std::size_t i = 0; i < request.size(); ++i) frame[wire::length_bytes + i] = static_cast<std::uint8_t>(request[i]);
    const std::size_t frame_size = wire::length_bytes + request.size();
    // The log comes whenever the board writes it: no time limit on the replies.
    wire::set_reply_timeout(fd, 0);
    if (::send(fd, frame, frame_size, MSG_NOSIGNAL) != static_cast<ssize_t>(frame_size)) {
        say("the server at " + socket + " closed the connection");
        return bench::exit_usage;
    }
    std::vector<std::uint8_t> body;
    for (;;) {
        std::uint8_t length[wire::length_bytes];
        if (!receive(fd, length, sizeof length)) return bench::exit_passed;  // the server has quit
        const std::uint32_t size = wire::get_u32(length);
        // Tested before the resize, so that a wrong length cannot ask for gigabytes; zero fails
        // because body[0] must hold a status.
        if (size == 0 || size > wire::max_body + 1024 * 1024) {
            say("the server at " + socket + " sent a frame that breaks the protocol");
            return bench::exit_usage;
        }
        body.resize(size);
        if (!receive(fd, body.data(), size)) return bench::exit_passed;
        const char* text = reinterpret_cast<const char*>(body.data() + 1);
        if (body[0] != wire::status_ok) {
            say("the server refused to be followed: " + std::string(text, size - 1));
            return bench::exit_usage;
        }
        std::fwrite(text, 1, size - 1, stdout);
        // Without the flush, lines sent to a pipe would sit in stdout's buffer.
        std::fflush(stdout);
    }
}

}  // namespace serve
