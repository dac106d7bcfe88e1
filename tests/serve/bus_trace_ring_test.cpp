// The page's ring of bus-trace lines: whatever pieces the stream hands it, it keeps the last
// lines whole and in order, counts every line, and cuts an overlong one rather than growing.
#include "serve/http/bus_trace_ring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using serve::http::BusTraceRing;

std::vector<std::string> kept(const BusTraceRing& ring) { return {ring.lines().begin(), ring.lines().end()}; }

// Writes text through the ring's stream in pieces of the given size, then flushes it.
void write_in_pieces(BusTraceRing& ring, const std::string& text, std::size_t piece) {
    for (std::size_t at = 0; at < text.size(); at += piece) {
        const std::string part = text.substr(at, piece);
        ASSERT_EQ(std::fwrite(part.data(), 1, part.size(), ring.file()), part.size());
        std::fflush(ring.file());
    }
}

TEST(BusTraceRing, LinesComeWholeWhateverThePieces) {
    const std::string text = "S 0x40 ACK\n0x06 ACK\nP\n";
    for (std::size_t piece : {1u, 2u, 5u, 11u, 64u}) {
        BusTraceRing ring;
        write_in_pieces(ring, text, piece);
        EXPECT_EQ(kept(ring), (std::vector<std::string>{"S 0x40 ACK", "0x06 ACK", "P"})) << "pieces of " << piece;
        EXPECT_EQ(ring.total(), 3u);
    }
}

TEST(BusTraceRing, KeepsTheLastLinesAndCountsAll) {
    BusTraceRing ring;
    std::string text;
    const std::size_t written = BusTraceRing::kept_lines + 25;
    for (std::size_t i = 0; i < written; ++i) text += "line " + std::to_string(i) + "\n";
    write_in_pieces(ring, text, 7);
    ASSERT_EQ(ring.lines().size(), BusTraceRing::kept_lines);
    EXPECT_EQ(ring.lines().front(), "line 25");
    EXPECT_EQ(ring.lines().back(), "line " + std::to_string(written - 1));
    EXPECT_EQ(ring.total(), written);
}

TEST(BusTraceRing, AnOverlongLineIsCut) {
    BusTraceRing ring;
    const std::string overlong(BusTraceRing::max_line + 100, 'x');
    write_in_pieces(ring, overlong + "\nnext\n", 50);
    ASSERT_EQ(ring.lines().size(), 2u);
    EXPECT_EQ(ring.lines().front(), std::string(BusTraceRing::max_line, 'x'));
    EXPECT_EQ(ring.lines().back(), "next");
}

}  // namespace
