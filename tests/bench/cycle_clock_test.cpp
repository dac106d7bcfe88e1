// The MCU's cycle clock (src/mcu/cycle_clock.h, which needs no simavr): the times of cycles
// and the cycle at a time, for clocks that divide the picosecond second and clocks that do
// not, against the exact quotient worked out in 128 bits.
#include <cstdint>

#include <gtest/gtest.h>

#include "mcu/cycle_clock.h"

namespace {

__extension__ typedef unsigned __int128 wide;
constexpr std::uint64_t second = 1000000000000;

// start + floor(cycle * second / hertz).
bench::SimTime exact_time(bench::SimTime start, std::uint32_t hertz, std::uint64_t cycle) {
    return start + static_cast<bench::SimTime>(static_cast<wide>(cycle) * second / hertz);
}

TEST(CycleClock, TimesAndCyclesAgreeWithTheExactQuotient) {
    // 16 MHz and 8 MHz divide the second; 12 MHz, 7.3728 MHz and 14.7456 MHz (serial
    // crystals) do not; 1 kHz and 50 MHz are the ends of the range.
    const std::uint32_t clocks[] = {16000000, 8000000, 20000000, 1000, 50000000, 12000000, 7372800, 14745600};
    const bench::SimTime starts[] = {0, 5000000000, 123456789};
    for (std::uint32_t hertz : clocks) {
        for (bench::SimTime start : starts) {
            const mcu::CycleClock clock(start, hertz);
            // Up to the last cycle before the end of the bench's time range (9,000,000 s).
            const std::uint64_t cycles[] = {0, 1, 2, 3, 7, 1000, 16000000, 999999937, std::uint64_t{hertz} * 3600,
                                            std::uint64_t{hertz} * 9000000 - 1};
            for (std::uint64_t cycle : cycles) {
                SCOPED_TRACE(testing::Message() << hertz << " Hz from " << start << " ps, cycle " << cycle);
                const bench::SimTime time = exact_time(start, hertz, cycle);
                EXPECT_EQ(clock.time_of(cycle), time);
                EXPECT_EQ(clock.span(cycle), time - start);
                // The first cycle at or after a time: the cycle itself at its own time, the
                // next one a picosecond later (a cycle lasts 20 ns at least).
                EXPECT_EQ(clock.cycle_at(time), cycle);
                EXPECT_EQ(clock.cycle_at(time + 1), cycle + 1);
                if (cycle > 0) {
                    EXPECT_EQ(clock.cycle_at(time - 1), cycle);
                }
            }
            EXPECT_EQ(clock.cycle_at(start - 1), 0u);
            EXPECT_EQ(clock.cycle_at(start), 0u);
        }
    }
}

}  // namespace
