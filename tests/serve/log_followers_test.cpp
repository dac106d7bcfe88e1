// The followers of a served board's log: what a follower reads is every line the log wrote,
// but for the lines it was too slow for, which a line in their place counts; the log is never
// held up by it.
#include "serve/log_followers.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdint>
#include <string>
#include <vector>

#include "wire/wire_protocol.h"

namespace {

// The text of every frame the follower's end has, until the server's end closes.
std::string read_all(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    std::string text;
    std::size_t at = 0;
    while (bytes.size() - at >= wire::length_bytes) {
        const std::uint32_t length = wire::get_u32(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
        EXPECT_GE(length, 1u);
        EXPECT_LE(at + wire::length_bytes + length, bytes.size());
        EXPECT_EQ(bytes[at + wire::length_bytes], static_cast<char>(wire::status_ok));
        text.append(bytes, at + wire::length_bytes + 1, length - 1);
        at += wire::length_bytes + length;
    }
    EXPECT_EQ(at, bytes.size()) << "a frame cut short";
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(LogFollowers, AFollowerThatReadsGetsEveryLineInOrder) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    {
        serve::LogFollowers followers;
        followers.add(ends[0]);
        for (int i = 0; i < 100; ++i) followers.log_text("line " + std::to_string(i) + "\n");
    }
    const std::vector<std::string> lines = lines_of(read_all(ends[1]));
    ::close(ends[1]);
    ASSERT_EQ(lines.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)], "line " + std::to_string(i));
}

TEST(LogFollowers, LinesASlowFollowerCannotTakeAreDroppedAndCounted) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const int written = 100000;  // some 3 MB: far more than the socket and the pending text hold
    std::string text;
    std::thread reader;
    {
        serve::LogFollowers followers;
        followers.add(ends[0]);
        // Nobody reads while the log is written: each call returns at once.
        for (int i = 0; i < written - 1; ++i) followers.log_text("a line of the log, number " + std::to_string(i) + "\n");
        EXPECT_EQ(followers.count(), 1u);
        // Then the follower reads, and the server sends what it kept as the socket takes it.
        reader = std::thread([&] { text = read_all(ends[1]); });
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
            pollfd ready{followers.poll_fd(), POLLIN, 0};
            if (::poll(&ready, 1, 10) > 0) followers.service();
        }
        followers.log_text("a line of the log, number " + std::to_string(written - 1) + "\n");
    }
    // The followers' end closed with them: the reader has all there is.
    reader.join();
    ::close(ends[1]);
    const std::vector<std::string> lines = lines_of(text);
    std::uint64_t dropped = 0;
    std::size_t kept = 0;
    int last = -1;
    for (const std::string& line : lines) {
        if (line.rfind("follow: ", 0) == 0) {
            dropped += std::stoull(line.substr(8));
            EXPECT_NE(line.find(" lines of the log dropped here: this follower did not read them in time"), std::string::npos);
            continue;
        }
        const int number = std::stoi(line.substr(line.rfind(' ') + 1));
        EXPECT_GT(number, last) << "out of order";
        last = number;
        ++kept;
    }
    EXPECT_GT(dropped, 0u);
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(kept + dropped, static_cast<std::uint64_t>(written));
    EXPECT_EQ(last, written - 1) << "the line after the drop";
}

TEST(LogFollowers, AFollowerThatHasGoneIsLetGo) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    serve::LogFollowers followers;
    followers.add(ends[0]);
    ::close(ends[1]);
    followers.log_text("after the follower left\n");
    followers.service();
    EXPECT_EQ(followers.count(), 0u);
}

}  // namespace
