// Ten simulated minutes of the bench: the chip's clock output on TP at 1 MHz (1.2 billion
// edges), port sampling at the slow rate, a pin change, a capture, an acknowledging read and
// a register write every second, with the read trace on and its lines checked. The bench's
// heap is measured once per simulated second from inside the run; after the first seconds
// it must stay flat, so no queue, list or buffer grows with the length of the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bench/circuit/model_library.h"
#include "bench/output/bench_log.h"
#include "bench/scenario/scenario.h"
#include "bench/scenario/scenario_runner.h"

extern "C" host::ModelInterface* createdsimmodel(void*, void*);
extern "C" void deletedsimmodel(host::ModelInterface*);

namespace {

// Live heap of this program, through the replaced allocation functions below: each block
// carries its size in a header in front of it.
struct Heap {
    std::int64_t bytes = 0;
    std::int64_t blocks = 0;
};
Heap live;

constexpr std::size_t header = alignof(std::max_align_t);

[[gnu::noinline]] void* take(std::size_t size) {
    auto* base = static_cast<unsigned char*>(std::malloc(size + header));
    if (base == nullptr) return nullptr;
    std::memcpy(base, &size, sizeof size);
    live.bytes += static_cast<std::int64_t>(size);
    ++live.blocks;
    return base + header;
}

[[gnu::noinline]] void give(void* block) {
    if (block == nullptr) return;
    auto* base = static_cast<unsigned char*>(block) - header;
    std::size_t size = 0;
    std::memcpy(&size, base, sizeof size);
    live.bytes -= static_cast<std::int64_t>(size);
    --live.blocks;
    std::free(base);
}

}  // namespace

void* operator new(std::size_t size) {
    void* block = take(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t size) {
    void* block = take(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void operator delete(void* block) noexcept { give(block); }
void operator delete[](void* block) noexcept { give(block); }
void operator delete(void* block, std::size_t) noexcept { give(block); }
void operator delete[](void* block, std::size_t) noexcept { give(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { give(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { give(block); }

namespace {

constexpr int seconds = 600;
constexpr const char* sample_mark = "note: soak sample";

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

std::string at(int second, int ms) {
    return std::to_string(static_cast<long long>(second) * 1000 + ms) + "ms";
}

// Every second k: OLAT1 := k shows on port 1; GP0.0 moves, which the sampling at 16 ms
// intervals captures and reports on INT; a read of GP0 acknowledges and takes the new
// reference; INT is released at the next sampling event.
std::string soak_scenario() {
    std::string text =
        "chip U1 address 0x20 GENERATE_TPCLKOUT=1 TRACE_RD=2\n"
        "set GP0 0xFF\n"
        "i2c U1 write 0x06 0xFF 0x00\n";
    for (int k = 0; k < seconds; ++k) {
        const unsigned value = static_cast<unsigned>(k) & 0xFFu;
        const bool low = k % 2 == 0;
        if (k > 0) text += "run " + at(k, 0) + "\n";
        text += "i2c U1 write 0x02 0x00 " + hex(value) + "\n";
        text += "expect GP1 " + hex(value) + "\n";
        text += std::string("set GP0.0 ") + (low ? "low" : "high") + "\n";
        text += "run " + at(k, 40) + "\n";
        text += "expect INT low\n";
        text += "i2c U1 read 0x00 2 expect " + hex(low ? 0xFE : 0xFF) + " " + hex(value) + "\n";
        text += "expect log \"GP0 is read. GP0: $" + hex(low ? 0xFE : 0xFF).substr(2) + "\"\n";
        text += "run " + at(k, 80) + "\n";
        text += "expect INT high\n";
        text += "expect TP period 1us\n";
        text += "note soak sample\n";
    }
    text += "run " + at(seconds, 0) + "\n";
    return text;
}

struct Samples {
    std::vector<Heap> heap;
    std::string summary;
    std::uint64_t failures = 0;
};

// The log's output: counts the heap at each sample mark, keeps the summary and failures.
ssize_t log_write(void* cookie, const char* data, std::size_t size) {
    auto* samples = static_cast<Samples*>(cookie);
    const std::string_view text(data, size);
    if (text.find(sample_mark) != std::string_view::npos) {
        const Heap now = live;  // before anything below allocates
        if (samples->heap.size() < samples->heap.capacity()) samples->heap.push_back(now);
    } else if (text.rfind("summary:", 0) == 0) {
        samples->summary.assign(text);
    } else if (text.find("FAIL") != std::string_view::npos) {
        ++samples->failures;
        std::fwrite(data, 1, size, stderr);
    }
    return static_cast<ssize_t>(size);
}

TEST(Soak, TenSimulatedMinutesAtOneMegahertzWithFlatMemory) {
    bench::Scenario scenario;
    bench::ParseError error;
    ASSERT_TRUE(bench::parse_scenario(soak_scenario(), "soak.scn", scenario, error))
        << bench::describe(error, "soak.scn");

    Samples samples;
    samples.heap.reserve(seconds);  // no growth of the record itself during the run
    cookie_io_functions_t functions = {};
    functions.write = log_write;
    std::FILE* out = fopencookie(&samples, "w", functions);
    ASSERT_NE(out, nullptr);
    std::setvbuf(out, nullptr, _IONBF, 0);

    bench::ModelLibrary library;
    library.create = createdsimmodel;
    library.destroy = deletedsimmodel;
    int status = -1;
    {
        bench::BenchLog log(out, false, false);
        bench::ScenarioRunner runner(scenario, library, log, bench::RunOptions{});
        status = runner.run();
        EXPECT_EQ(runner.failed(), 0u);
        // Each second six expectations and the write's acknowledge; and the first write.
        EXPECT_EQ(runner.passed(), static_cast<std::uint64_t>(seconds) * 7 + 1);
    }
    std::fclose(out);

    EXPECT_EQ(status, bench::exit_passed);
    EXPECT_EQ(samples.failures, 0u);
    EXPECT_NE(samples.summary.find("0 failed; run ended at 600 s"), std::string::npos)
        << samples.summary;
    ASSERT_EQ(samples.heap.size(), static_cast<std::size_t>(seconds));

    // From the tenth second on, the heap stays within a few kilobytes and a handful of
    // blocks of where it stood then.
    const Heap settled = samples.heap[9];
    Heap highest = settled;
    for (std::size_t k = 10; k < samples.heap.size(); ++k) {
        highest.bytes = std::max(highest.bytes, samples.heap[k].bytes);
        highest.blocks = std::max(highest.blocks, samples.heap[k].blocks);
    }
    std::printf("heap at 10 s: %lld bytes in %lld blocks; highest after: %lld bytes in %lld "
                "blocks; at 600 s: %lld bytes in %lld blocks\n",
                static_cast<long long>(settled.bytes), static_cast<long long>(settled.blocks),
                static_cast<long long>(highest.bytes), static_cast<long long>(highest.blocks),
                static_cast<long long>(samples.heap.back().bytes),
                static_cast<long long>(samples.heap.back().blocks));
    EXPECT_LE(highest.bytes - settled.bytes, 4096);
    EXPECT_LE(highest.blocks - settled.blocks, 8);
}

}  // namespace
