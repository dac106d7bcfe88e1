/*
 * Formats events into lines and sends them to one stdio stream, with optional copies to a string
 * and a tap. Text passes the quiet test first, then goes to the copy and the tap, and last to the
 * stream, where the byte limit applies. Everything for the stream goes through put, which counts
 * bytes and keeps the first write error. A progress display stays on its line until the next text
 * erases it.
 */
#include "bench/output/bench_log.h"

#include <cerrno>

#include "bench/output/output_files.h"
#include "bench/output/units.h"

namespace bench {

namespace {

// Caps what "expect log" keeps between two checks, so a long run that never checks the log
// does not hold all of it.
constexpr std::size_t max_remembered_lines = 100000;

// Control characters from a chip's message would break the one-line-per-event layout.
char printable(char c) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control
    // character. This way the bytes of UTF-8 text stay as they are, while a carriage return (0x0D)
    // becomes '?'.
    const unsigned char u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F ? '?' : c;
}

}  // namespace

BenchLog::BenchLog(std::FILE* out, bool quiet, bool terminal)
    : out_(out), quiet_(quiet), terminal_(terminal) {}

void BenchLog::write(const std::string& text) {
    if (copy_ != nullptr) copy_->append(text);
    if (tap_ != nullptr) tap_->log_text(text);
    if (limit_reached_) return;
    // Keeps room for the notice. With a limit of 1000, a notice of 100 bytes and 850 written, a
    // text of 60 would make 1010, so the notice goes out instead and ends the log at 950.
    if (limit_ > 0 && written_ + text.size() + limit_notice_.size() > limit_) {
        limit_reached_ = true;
        if (written_ + limit_notice_.size() <= limit_) put(limit_notice_.data(), limit_notice_.size());
        return;
    }
    clear_progress();
    put(text.data(), text.size());
}

void BenchLog::set_limit(std::uint64_t bytes) {
    limit_ = bytes;
    limit_notice_ = "warning: the log reached its size limit of " + std::to_string(bytes) +
                    " bytes (--log-limit); nothing more is written to it\n";
}

void BenchLog::put(const char* data, std::size_t size) {
    // Counts progress text and erase sequences too, since they go to the same stream.
    written_ += size;
    const int error = write_all(out_, data, size);
    if (error != 0 && write_error_ == 0) write_error_ = error;
}

void BenchLog::clear_progress() {
    if (!progress_shown_) return;
    static const char erase[] = "\r\x1b[K";
    // Back to the first column, then erase to the end of the line: 4 bytes, without the NUL that
    // sizeof counts.
    put(erase, sizeof erase - 1);
    progress_shown_ = false;
}

void BenchLog::line(SimTime time, const std::string& source, const std::string& text) {
    line(time, source, {std::string_view(text)});
}

void BenchLog::line(SimTime time, const std::string& source, std::initializer_list<std::string_view> parts) {
    // Returns before the copy and the tap are served, so a quiet log keeps ordinary lines from
    // them as well.
    if (quiet_) return;
    std::string head = time_column(time) + "  " + source;
    // A source longer than the column is not cut; it pushes its text to the right.
    if (source.size() < source_width_) head.append(source_width_ - source.size(), ' ');
    head += "  ";
    // A message with line breaks becomes several lines, each with its time and source.
    std::vector<std::string_view> pieces;
    for (std::string_view part : parts) {
        // What follows a part's last line break waits in pieces for the next part: "a\nb" and "c"
        // give the lines "a" and "bc".
        for (std::size_t end = part.find('\n'); end != std::string_view::npos; end = part.find('\n')) {
            pieces.push_back(part.substr(0, end));
            write_line(head, pieces);
            pieces.clear();
            part.remove_prefix(end + 1);
        }
        pieces.push_back(part);
    }
    write_line(head, pieces);
}

void BenchLog::write_line(const std::string& head, const std::vector<std::string_view>& pieces) {
    // Known before a byte is converted, because printable swaps one byte for one; the 1 is the
    // newline.
    std::size_t size = head.size() + 1;
    for (std::string_view piece : pieces) size += piece.size();
    if (copy_ != nullptr || tap_ != nullptr) {
        std::string whole = head;
        whole.reserve(size);
        for (std::string_view piece : pieces) {
            for (char c : piece) whole.push_back(printable(c));
        }
        whole.push_back('\n');
        if (copy_ != nullptr) copy_->append(whole);
        if (tap_ != nullptr) tap_->log_text(whole);
    }
    if (limit_reached_) return;
    if (limit_ > 0 && written_ + size + limit_notice_.size() > limit_) {
        limit_reached_ = true;
        if (written_ + limit_notice_.size() <= limit_) put(limit_notice_.data(), limit_notice_.size());
        return;
    }
    clear_progress();
    put(head.data(), head.size());
    // In pieces through a buffer: a long message is not copied whole.
    char buffer[65536];
    std::size_t filled = 0;
    for (std::string_view piece : pieces) {
        for (char c : piece) {
            buffer[filled++] = printable(c);
            // Emptied as soon as it is full, so there is room for the newline after the loop.
            if (filled == sizeof buffer) {
                put(buffer, filled);
                filled = 0;
            }
        }
    }
    buffer[filled++] = '\n';
    put(buffer, filled);
}

void BenchLog::failure(SimTime time, const std::string& source, const std::string& text) {
    failure(time, source, {std::string_view(text)});
}

void BenchLog::failure(SimTime time, const std::string& source, std::initializer_list<std::string_view> parts) {
    bool quiet = quiet_;
    // Lifted for this one call, so the line takes the ordinary path to copy, tap and limit.
    quiet_ = false;
    line(time, source, parts);
    quiet_ = quiet;
}

void BenchLog::plain(const std::string& text) {
    if (quiet_) return;
    write(text + "\n");
}

void BenchLog::plain_always(const std::string& text) { write(text + "\n"); }

void BenchLog::model_line(SimTime time, const std::string& source, const std::string& text) {
    line(time, source, text);
    // Reached in quiet mode too: an "expect log" finds lines that were not printed.
    if (!remember_) return;
    if (recent_.size() >= max_remembered_lines) recent_.pop_front();
    recent_.push_back(text);
}

bool BenchLog::take_model_line_containing(const std::string& text) {
    // Lines up to the match are used up, so consecutive checks also check the order.
    for (std::size_t i = 0; i < recent_.size(); ++i) {
        if (recent_[i].find(text) != std::string::npos) {
            // With "a", "b" and "c" remembered, finding "b" leaves "c"; a search that fails
            // removes nothing.
            recent_.erase(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return true;
        }
    }
    return false;
}

void BenchLog::progress(const std::string& text) {
    if (!terminal_ || quiet_) return;
    clear_progress();
    put("\r", 1);
    put(text.data(), text.size());
    // The text has no newline, so it needs a flush to show. Clearing errno first keeps an old
    // number from being reported; a failure without one becomes EIO.
    errno = 0;
    if (std::fflush(out_) != 0 && write_error_ == 0) write_error_ = errno != 0 ? errno : EIO;
    progress_shown_ = true;
}

}  // namespace bench
