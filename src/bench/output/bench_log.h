#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>
#include <initializer_list>
#include <string_view>

#include "host/sim_time.h"

namespace bench {

using host::SimTime;

// Hears every piece of text the log writes, whole lines each time, whatever its size limit
// (a served board's followers).
class LogTap {
public:
    virtual void log_text(const std::string& text) = 0;

protected:
    ~LogTap() = default;
};

// The simulation log on standard output: one line per event, "<time>  <source>  <text>".
// With quiet set only failures and errors are written. Lines always end in '\n'.
class BenchLog {
public:
    BenchLog(std::FILE* out, bool quiet, bool terminal);

    void set_source_width(std::size_t width) { source_width_ = width; }

    // An ordinary line: trace lines, bench notes, passed expectations.
    void line(SimTime time, const std::string& source, const std::string& text);
    // The same of a text in parts, written one after the other: none is copied to join them.
    void line(SimTime time, const std::string& source, std::initializer_list<std::string_view> parts);
    // A line that --quiet keeps: failed expectations, warnings that make a run suspect.
    void failure(SimTime time, const std::string& source, const std::string& text);
    void failure(SimTime time, const std::string& source, std::initializer_list<std::string_view> parts);
    // Text without the time column (the popup's rows, the summary); quiet drops it.
    void plain(const std::string& text);
    // Text that --quiet keeps too (the final summary of a failed run).
    void plain_always(const std::string& text);

    // A line the chip wrote; remembered for the scenario's "expect log" while enabled.
    void model_line(SimTime time, const std::string& source, const std::string& text);
    void remember_model_lines(bool on) { remember_ = on; }
    // Finds text in a chip line written after the line that the last successful call
    // found; that line and those before it are used up.
    bool take_model_line_containing(const std::string& text);

    // A one-line progress display, rewritten in place; only on a terminal.
    void progress(const std::string& text);

    // The most bytes the log may take (0: no limit). The line that would pass it is replaced
    // by a warning that the log ends there, if that fits, and nothing more is written; a
    // server left running would otherwise fill the disk.
    void set_limit(std::uint64_t bytes);

    // Every line written from now on is also appended to copy (none: nullptr); a served
    // board hands a client what its step logged.
    void copy_to(std::string* copy) { copy_ = copy; }
    std::string* copy_target() const { return copy_; }
    // Every line written from now on also goes to tap (none: nullptr).
    void tap_to(LogTap* tap) { tap_ = tap; }

    bool terminal() const { return terminal_; }
    bool quiet() const { return quiet_; }
    std::uint64_t warnings() const { return warnings_; }
    void count_warning() { ++warnings_; }
    // The error of the first write to the log that failed, or 0.
    int write_error() const { return write_error_; }

private:
    void write(const std::string& text);
    // head, then the pieces with their control characters shown as '?', then a newline.
    void write_line(const std::string& head, const std::vector<std::string_view>& pieces);
    void put(const char* data, std::size_t size);
    void clear_progress();

    std::FILE* out_;
    bool quiet_;
    bool terminal_;
    bool progress_shown_ = false;
    bool remember_ = false;
    std::size_t source_width_ = 5;
    std::deque<std::string> recent_;  // chip lines since the last "expect log"
    std::uint64_t warnings_ = 0;
    int write_error_ = 0;
    std::string* copy_ = nullptr;
    LogTap* tap_ = nullptr;
    std::uint64_t limit_ = 0;
    std::string limit_notice_;
    std::uint64_t written_ = 0;
    bool limit_reached_ = false;
};

}  // namespace bench
