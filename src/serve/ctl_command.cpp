/*
 * Sends one step to the bench server over its socket and turns the answer into printed text and an
 * exit status. The step's text is first examined here, only to work out how long the answer may
 * take, and that limit goes into opening the connection. One request, a kind byte and then the
 * step, gets one reply, a status byte and then text. The step "follow" branches off before any
 * request is built and leaves the connection to follow_log.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/board/exit_status.h"
#include "bench/output/units.h"
#include "bench/scenario/scenario.h"
#include "bench/scenario/scenario_lines.h"
#include "bench/scenario/scenario_words.h"
#include "serve/ctl_follow.h"
#include "serve/serve_commands.h"
#include "wire/server_connection.h"
#include "wire/wire_protocol.h"

namespace serve {

namespace {

// Messages go to stderr, so stdout carries just the reply's text.
void say(const std::string& text) { std::fputs(("mcp23016-bench ctl: " + text + "\n").c_str(), stderr); }

// The words of a step, a quoted text one word with its quotes.
std::vector<std::string> step_words(const std::string& step) {
    std::vector<std::string> words;
    bool quoted = false;
    bool in_word = false;
    for (char c : step) {
        const bool blank = !quoted && (c == ' ' || c == '\t');
        if (blank) {
            in_word = false;
            continue;
        }
        if (!in_word) words.emplace_back();
        in_word = true;
        words.back() += c;
        // The quote is added before the state flips, so it stays in the word, and blanks up to the
        // closing quote don't split it: serial "A B" gives two words. An unclosed quote runs to
        // the step's end.
        if (c == '"') quoted = !quoted;
    }
    return words;
}

// How long a wait serial or wait until may take: its "within TIME", else 1 s; -1 for any
// other step. Read from the words, since only the server knows the board's names.
bench::SimTime conditional_wait_length(const std::string& step) {
    const std::vector<std::string> words = step_words(step);
    if (words.size() < 2 || words[0] != "wait" || (words[1] != "serial" && words[1] != "until")) return -1;
    bench::SimTime length = bench::default_until_limit;
    if (words.size() >= 4 && words[words.size() - 2] == "within") {
        std::string number;
        std::string unit;
        bench::split_number_unit(words.back(), number, unit);
        // An unreadable time falls back to the default, whatever the failed parse left in length.
        if (!bench::parse_time(number, unit, length)) length = bench::default_until_limit;
    }
    return length;
}

// The reply's limit for the step: a wait step's reply comes when its time is up, so its
// length is added.
std::uint32_t timeout_for(const std::string& step, std::uint32_t reply_timeout_ms) {
    // Longer waits are refused at once.
    const bench::SimTime longest = 61 * bench::ps_per_s;
    const bench::SimTime conditional = conditional_wait_length(step);
    if (conditional >= 0) {
        // The cap keeps the cast small: at most 61000 ms are added. With a reply limit of 5000 ms,
        // a wait of 2 s gives 7000.
        return reply_timeout_ms + static_cast<std::uint32_t>((conditional < longest ? conditional : longest) / bench::ps_per_ms);
    }
    // Parsed against an empty scenario just to learn a plain wait's length. A step that fails to
    // parse here is still sent, with the plain limit.
    bench::Scenario no_board;
    bench::ParseError error;
    bench::LineReader line(no_board, error);
    bench::Step parsed;
    if (!line.split(step, 1) || line.empty() || !bench::parse_step_line(line, no_board, parsed) ||
        parsed.kind != bench::StepKind::Wait || parsed.time < 0) {
        return reply_timeout_ms;
    }
    const bench::SimTime wait = parsed.time < longest ? parsed.time : longest;
    return reply_timeout_ms + static_cast<std::uint32_t>(wait / bench::ps_per_ms);
}

}  // namespace

// Apart from "follow", exit_failed comes only from a failed expectation; connection trouble and
// refused steps both give exit_usage.
int run_ctl(CtlOptions options) {
    const std::string& step = options.step;
    // Refers to this call's own copy of the options, so the default path can be filled in and
    // later messages can name it.
    std::string& socket = options.socket;
    char path[256];
    if (socket.empty()) {
        if (!wire::socket_path(path, sizeof path)) {
            say("the socket path in MCP23016_SOCKET is too long");
            return bench::exit_usage;
        }
        socket = path;
    }
    char reason[400];
    const std::uint32_t timeout_ms = timeout_for(step, options.reply_timeout_ms);
    int fd = wire::connect_server(socket.c_str(), true, timeout_ms, reason, sizeof reason);
    if (fd < 0) {
        say(reason);
        return bench::exit_usage;
    }
    if (step == "follow") {
        const int status = follow_log(fd, socket);
        wire::close_raw(fd);
        return status;
    }
    std::string body(1, static_cast<char>(wire::kind_step));
    body += step;
    // Static, so calls share this buffer and must not overlap.
    static std::uint8_t reply[wire::max_body];
    std::size_t reply_size = 0;
    bool ok = wire::exchange(fd, reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), reply, sizeof reply,
                             reply_size) &&
              reply_size >= 1;
    // Saved before the close, which may overwrite errno.
    const int error = errno;
    wire::close_raw(fd);
    if (!ok) {
        if (error == EMSGSIZE) say("the step is too long");
        else if (error == ETIMEDOUT) say("no reply from the server at " + socket + " within " + std::to_string(timeout_ms) + " ms; is it stopped?");
        else say("the server at " + socket + " closed the connection");
        return bench::exit_usage;
    }
    // Built from the size, without the status byte; the check for at least one byte keeps the
    // subtraction from wrapping.
    std::string text(reinterpret_cast<const char*>(reply + 1), reply_size - 1);
    switch (reply[0]) {
        case wire::status_ok:
            std::fputs(text.c_str(), stdout);
            return bench::exit_passed;
        case wire::status_expect_failed:
            std::fputs(text.c_str(), stdout);
            return bench::exit_failed;
        default:
            say("the server refused the step: " + text);
            // The shell took the quotes that the step's text needs.
            if (text.find("in double quotes") != std::string::npos && step.find('"') == std::string::npos) {
                say("a text keeps its double quotes through the shell when quoted again, as in: ctl serial M1 '\"TEXT\"'");
            }
            return bench::exit_usage;
    }
}

}  // namespace serve
