// After createdsimmodel the chip allocates nothing: not in setup, not in any operation or
// handler, whatever the properties, the bus traffic or the times. The global allocation
// functions of this program are replaced by counting ones; the chip runs against the
// checking host, which allocates nothing itself, so every count inside a window is the
// chip's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "event_player.h"
#include "host/entry_points.h"
#include "model/expander_model.h"
#include "support/checking_host.h"

extern "C" host::ModelInterface* createdsimmodel(void*, void*);
extern "C" void deletedsimmodel(host::ModelInterface*);

namespace {

struct AllocationCount {
    std::uint64_t allocations = 0;
    std::uint64_t releases = 0;
    std::size_t last_size = 0;
};

AllocationCount counted;

// Kept out of line: inlined into a new-delete pair, the free below reads to the compiler as
// a mismatch.
[[gnu::noinline]] void* counted_allocation(std::size_t size, std::size_t alignment) {
    ++counted.allocations;
    counted.last_size = size;
    if (size == 0) size = 1;
    void* block = alignment > alignof(std::max_align_t)
                      ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                      : std::malloc(size);
    return block;
}

[[gnu::noinline]] void counted_release(void* block) {
    if (block == nullptr) return;
    ++counted.releases;
    std::free(block);
}

}  // namespace

// The replaceable global allocation functions, every form.
void* operator new(std::size_t size) {
    void* block = counted_allocation(size, 0);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t size) {
    void* block = counted_allocation(size, 0);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_allocation(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_allocation(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    void* block = counted_allocation(size, static_cast<std::size_t>(alignment));
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    void* block = counted_allocation(size, static_cast<std::size_t>(alignment));
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return counted_allocation(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return counted_allocation(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept { counted_release(block); }
void operator delete[](void* block) noexcept { counted_release(block); }
void operator delete(void* block, std::size_t) noexcept { counted_release(block); }
void operator delete[](void* block, std::size_t) noexcept { counted_release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { counted_release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { counted_release(block); }
void operator delete(void* block, std::align_val_t) noexcept { counted_release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { counted_release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { counted_release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { counted_release(block); }

namespace {

using checking::ChipHost;
using mcp23016::ExpanderModel;

// Allocations and releases made between construction and the end of the window's scope.
struct Window {
    AllocationCount at_start = counted;
    std::uint64_t allocations() const { return counted.allocations - at_start.allocations; }
    std::uint64_t releases() const { return counted.releases - at_start.releases; }
};

// Kept out of the optimiser's sight, so that the self-check's new and delete stay.
void* volatile escaped = nullptr;

TEST(NoAllocation, TheCountSeesAnAllocation) {
    Window window;
    int* value = new int(5);
    escaped = value;
    delete value;
    std::vector<int> grows(100);
    escaped = grows.data();
    EXPECT_EQ(window.allocations(), 2u);
    EXPECT_EQ(window.releases(), 1u);
}

TEST(NoAllocation, CreationTakesOneBlockAndReleaseGivesItBack) {
    Window window;
    host::ModelInterface* model = createdsimmodel(nullptr, nullptr);
    const std::uint64_t made = window.allocations();
    const std::size_t size = counted.last_size;
    deletedsimmodel(model);
    EXPECT_NE(model, nullptr);
    EXPECT_EQ(made, 1u);
    EXPECT_EQ(size, sizeof(ExpanderModel));
    EXPECT_EQ(window.allocations(), 1u);
    EXPECT_EQ(window.releases(), 1u);
}

// Every host event the chip handles, with every trace channel writing and breaking, the
// clock running, sampling at both rates, every command byte from 0 to 255 written and read,
// and a CLOCK value the chip has to refuse (its complaint is spelled in a local buffer).
TEST(NoAllocation, SetupAndEveryOperationAfterCreation) {
    ChipHost host;
    for (checking::IntProperty& trace : host.trace) trace = {true, 6};
    host.generate_tpclkout = {true, 1};
    host.clock = {true, __builtin_nan("")};
    auto* model = static_cast<ExpanderModel*>(createdsimmodel(nullptr, nullptr));
    ASSERT_NE(model, nullptr);

    std::uint64_t log_lines = 0;
    std::uint64_t breaks = 0;
    Window window;
    model->on_step(0, 1);  // before setup: ignored
    model->on_callback(0, 1);
    model->on_run_event(2);
    host.bind(model);
    for (int round = 0; round < 40; ++round) {
        const host::SimTime base = static_cast<host::SimTime>(round) * 1000000000;
        host.begin_event(base);
        model->on_step(base, 2);
        host.begin_event(base);
        model->on_step(base, 1);
        for (int command = 0; command < 256; ++command) {
            const host::SimTime t = base + command * 100000;
            host.change_pin(checking::pin_s, 1, t, 1);
            host.buses[checking::bus_di].value = command;
            host.change_pin(checking::pin_di_s, 1, t + 1000, 1);
            host.change_pin(checking::pin_di_s, -1, t + 2000, 0);
            host.buses[checking::bus_di].value = 0x1000 + command * 7 + round;
            host.change_pin(checking::pin_di_s, 1, t + 3000, 1);
            host.change_pin(checking::pin_di_s, -1, t + 4000, 0);
            host.change_pin(checking::pin_sr, 1, t + 5000, 1);
            host.change_pin(checking::pin_do_s, 1, t + 6000, 1);
            host.change_pin(checking::pin_do_s, -1, t + 7000, 0);
            host.change_pin(checking::pin_do_s, 0, t + 7500, 0);
            host.change_pin(checking::pin_p, 1, t + 8000, 1);
            host.change_pin(checking::pin_s, -1, t + 8000, 0);
            host.buses[checking::bus_gp0].value = command ^ round;
            host.buses[checking::bus_gp1].value = ~command;
            host.begin_event(t + 9000);
            model->on_step(t + 9000, command % 5);
            host.begin_event(t + 9500);
            model->on_sample(t + 9500, command % 2 == 0 ? 2 : 4);
            host.begin_event(t + 9600);
            model->on_callback(t + 9600, 1);
            model->on_callback(t + 9600, command);
            model->on_run_event(command % 6);
            model->on_notice(t, command);
            escaped = reinterpret_cast<void*>(static_cast<std::intptr_t>(
                model->probe(command) + model->on_query(t, command) + model->on_final_query(command)));
        }
    }
    const std::uint64_t allocations = window.allocations();
    const std::uint64_t releases = window.releases();
    log_lines = host.total_log_lines;
    breaks = host.total_breaks;
    deletedsimmodel(model);

    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(releases, 0u);
    // The run did reach the paths that write lines and ask for breaks.
    EXPECT_GT(log_lines, 4000u);
    EXPECT_EQ(breaks, log_lines - 1);  // all but the CLOCK complaint, which no channel owns
}

// Setup with every kind of CLOCK it refuses: each complaint spells the value itself.
TEST(NoAllocation, SetupRefusingAClock) {
    const double refused[] = {-1234.5, 0.0, 1e300, 1e-300, 3e12, __builtin_inf(), -__builtin_inf()};
    std::uint64_t allocations = 0;
    std::uint64_t complaints = 0;
    for (const double clock : refused) {
        ChipHost host;
        host.clock = {true, clock};
        auto* model = static_cast<ExpanderModel*>(createdsimmodel(nullptr, nullptr));
        Window window;
        host.bind(model);
        allocations += window.allocations();
        complaints += host.total_log_lines;
        deletedsimmodel(model);
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(complaints, std::size(refused));
}

// A long mixed run of host events decoded from pseudo-random bytes, followed by every input
// of the kept fuzz corpus, each through the checking event player.
TEST(NoAllocation, LongMixedRunsOfHostEvents) {
    static std::uint8_t input[1 << 20];
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::uint8_t& value : input) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        value = static_cast<std::uint8_t>(state >> 56);
    }
    input[0] = 0;  // setup first
    std::vector<std::vector<char>> corpus;
    for (const auto& entry : std::filesystem::directory_iterator(MODEL_CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(corpus.size(), 10u);

    std::uint64_t events = 0;
    std::uint64_t allocations = 0;
    {
        checking::EventPlayer player(input, sizeof input);
        Window window;
        events += player.play();
        allocations += window.allocations();
    }
    for (const std::vector<char>& bytes : corpus) {
        checking::EventPlayer player(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                     bytes.size());
        Window window;
        events += player.play();
        allocations += window.allocations();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(events, 100000u);
}

}  // namespace
