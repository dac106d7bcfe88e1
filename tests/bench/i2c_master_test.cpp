#include "bench/bus/i2c_master.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_pin.h"

namespace {

using bench::SimTime;

// Stands in for the chip's transaction engine: records the strobes and conditions it sees
// and answers each falling strobe with a 12 us HOLD pulse, as the chip does.
class EngineDouble final : public host::ModelInterface {
public:
    // The model interface must be implemented in full, but the tests reach this double only
    // through the pin handlers set in attach, so these calls do nothing or return a constant.
    std::int32_t probe(std::int32_t) override { return 1; }
    void bind_to_host(host::HostInstance*, host::HostCircuit*) override {}
    void on_run_event(std::int32_t) override {}
    void on_notice(SimTime, std::int32_t) override {}
    std::int32_t on_query(SimTime, std::int32_t) override { return 0; }
    void on_step(SimTime, std::int32_t) override {}
    void on_callback(SimTime, std::int32_t) override {}
    std::int32_t on_final_query(std::int32_t) override { return 0; }

    // A handler is called on a change of its pin, so these three pass through note, which records
    // the rise and drops the fall.
    void on_s(SimTime t, std::int32_t) { note("S", pins->s(), t); }
    void on_sr(SimTime t, std::int32_t) { note("SR", pins->sr(), t); }
    void on_p(SimTime t, std::int32_t) { note("P", pins->p(), t); }
    // The rise of the strobe records the byte on DI in decimal, so 0x42 reads "W66". The fall
    // records "w" and starts the HOLD pulse, which makes the master wait.
    void on_di_s(SimTime t, std::int32_t) {
        if (pins->di_s().is_high()) {
            events.push_back("W" + std::to_string(pins->di().read_value()) + "@" + std::to_string(t));
        } else {
            events.push_back("w@" + std::to_string(t));
            pulse(t);
        }
    }
    // The rise puts the next byte on DO and the fall ends it with a HOLD pulse, so the byte must
    // already be there when the master samples its first bit.
    void on_do_s(SimTime t, std::int32_t) {
        if (pins->do_s().is_high()) {
            events.push_back("R@" + std::to_string(t));
            pins->dout().drive_value(t, next_read++);
        } else {
            events.push_back("r@" + std::to_string(t));
            pulse(t);
        }
    }

    void attach(bench::PartPins* part) {
        // Set before the handlers, which reach the pins through this pointer.
        pins = part;
        part->s().set_change_handler(this, static_cast<host::ModelHandler>(&EngineDouble::on_s));
        part->sr().set_change_handler(this, static_cast<host::ModelHandler>(&EngineDouble::on_sr));
        part->p().set_change_handler(this, static_cast<host::ModelHandler>(&EngineDouble::on_p));
        part->di_s().set_change_handler(this, static_cast<host::ModelHandler>(&EngineDouble::on_di_s));
        part->do_s().set_change_handler(this, static_cast<host::ModelHandler>(&EngineDouble::on_do_s));
        // HOLD starts driven low, so the master finds it released before the first byte and the
        // first pulse is a real rise.
        part->hold().set_state(0, 0, 0, host::PinState::DriveLow);
    }

    std::vector<std::string> events;
    // Goes up by one with each byte read, so two reads in a row give 0x5A and 0x5B and a repeated
    // or skipped byte shows.
    std::int32_t next_read = 0x5A;
    // 12 us: times here count picoseconds. A test can lengthen the pulse to make HOLD seem stuck.
    SimTime hold_length = 12000000;

private:
    void note(const char* name, bench::BenchPin& pin, SimTime t) {
        if (pin.is_high()) events.push_back(std::string(name) + "@" + std::to_string(t));
    }
    // Both edges are set at once, the falling one for a later time, so no callback is needed to
    // end the pulse.
    void pulse(SimTime t) {
        pins->hold().set_state(t, 0, 0, host::PinState::DriveHigh);
        pins->hold().set_state(t + hold_length, 0, 0, host::PinState::DriveLow);
    }
    bench::PartPins* pins = nullptr;
};

// Counts completions, so a test can tell a missing one from a doubled one; a time of -1 means that
// none has come.
struct Done final : bench::I2cDone {
    int calls = 0;
    SimTime at = -1;
    void i2c_done(bench::I2cTransaction&, SimTime time) override {
        ++calls;
        at = time;
    }
};

// The chip takes the addresses of the kernel, log and break record, so those stand before it. The
// engine is attached in the constructor's body, when the chip's pins exist.
struct MasterFixture : ::testing::Test {
    std::FILE* sink = std::tmpfile();
    bench::EventKernel kernel;
    bench::BenchLog log{sink, true, false};
    bench::BreakRecord breaks;
    bench::Chip chip{"U1", 0x20, {}, "s.scn", &kernel, &log, &breaks};
    EngineDouble engine;
    bench::I2cMaster master{&kernel};
    Done done;
    MasterFixture() { engine.attach(&chip.pins); }
    ~MasterFixture() override { std::fclose(sink); }
    // Start only begins the transaction; its results are complete once the kernel has run. The
    // limit is an absolute time of one second, so later transactions of a test must fit below it
    // too. The transaction has to stay alive until this returns.
    void run(bench::I2cTransaction& t) {
        master.start(&t, &done);
        kernel.run(1000000000000);
    }
};

TEST_F(MasterFixture, WriteAtOneHundredKilohertzWaitsForHoldAfterEachByte) {
    bench::I2cTransaction t;
    t.address = 0x20;
    t.chip = &chip;
    t.segments = bench::write_segments({0x06, 0x00, 0x0F});
    run(t);
    // No speed was set, so this is the master's default: 10 us a bit at 100 kHz.
    const SimTime bit = 10000000;
    const SimTime hold = 12000000;
    // S at 0; the address byte to 9.5 bits; each byte: 8 bits, strobe up, 1 bit, strobe
    // down, then HOLD's 12 us before the next clock.
    SimTime first = bit / 2 + 9 * bit + 8 * bit;
    // In microseconds, the first strobe comes at 5 + 90 + 80 = 175. Each further byte adds 10 + 12
    // + 80 = 102, giving 277 and 379, and the stop comes at 379 + 10 + 12 = 401.
    SimTime second = first + bit + hold + 8 * bit;
    SimTime third = second + bit + hold + 8 * bit;
    SimTime stop = third + bit + hold;
    EXPECT_EQ(engine.events, (std::vector<std::string>{
                                 "S@0", "W6@" + std::to_string(first), "w@" + std::to_string(first + bit),
                                 "W0@" + std::to_string(second), "w@" + std::to_string(second + bit),
                                 "W15@" + std::to_string(third), "w@" + std::to_string(third + bit),
                                 "P@" + std::to_string(stop)}));
    EXPECT_TRUE(t.acknowledged);
    EXPECT_EQ(done.calls, 1);
    // Completion is reported one bit after the stop, here at 411 us, and not at the stop itself.
    EXPECT_EQ(done.at, stop + bit);
    EXPECT_FALSE(master.busy());
}

// A bus speed and the bit time it must give: 10^12 picoseconds divided by the rate, so 400000 Hz
// makes 2500000.
struct SpeedCase {
    std::int64_t hertz;
    SimTime bit;
};

struct MasterSpeeds : MasterFixture, ::testing::WithParamInterface<SpeedCase> {};

TEST_P(MasterSpeeds, ReadWithCommandUsesRepeatedStartAndTakesDo) {
    master.set_speed(GetParam().hertz);
    const SimTime bit = GetParam().bit;
    EXPECT_EQ(master.bit_time(), bit);
    bench::I2cTransaction t;
    t.address = 0x20;
    t.chip = &chip;
    // One command byte, then two bytes read after a repeated start.
    t.segments = bench::read_segments({0x08}, 2);
    run(t);
    const SimTime hold = 12000000;
    SimTime command = bit / 2 + 9 * bit + 8 * bit;
    SimTime repeated = command + bit + hold;  // HOLD is longer than a bit at every speed
    // DO_S rises as a read byte begins, so that the chip's byte is on DO before its first
    // bit goes out, and falls after its nine bits.
    SimTime read1 = repeated + bit / 2 + 9 * bit;
    // At 1 MHz, in microseconds: command 17.5, repeated start 30.5, first read 30.5 + 0.5 + 9 =
    // 40, second 40 + 9 + 12 = 61, stop 82. HOLD stays at 12 us whatever the speed, so it
    // outweighs the bit time most here.
    SimTime read2 = read1 + 9 * bit + hold;
    SimTime stop = read2 + 9 * bit + hold;
    EXPECT_EQ(engine.events, (std::vector<std::string>{
                                 "S@0", "W8@" + std::to_string(command), "w@" + std::to_string(command + bit),
                                 "SR@" + std::to_string(repeated), "R@" + std::to_string(read1),
                                 "r@" + std::to_string(read1 + 9 * bit), "R@" + std::to_string(read2),
                                 "r@" + std::to_string(read2 + 9 * bit), "P@" + std::to_string(stop)}));
    // Each byte read is kept as eight levels, highest bit first: 0x5A, then 0x5B.
    EXPECT_EQ(t.read_levels, (std::vector<std::string>{"01011010", "01011011"}));
}

INSTANTIATE_TEST_SUITE_P(Table, MasterSpeeds,
                         ::testing::Values(SpeedCase{100000, 10000000}, SpeedCase{400000, 2500000},
                                           SpeedCase{1000000, 1000000}));

TEST_F(MasterFixture, NoChipAtTheAddressIsNoAcknowledgeAndTouchesNoPin) {
    bench::I2cTransaction t;
    t.address = 0x23;
    // A null chip stands for an address that nobody answers. The transaction must still complete
    // once, with acknowledged left false.
    t.chip = nullptr;
    t.segments = bench::write_segments({0x00, 0x01});
    run(t);
    EXPECT_FALSE(t.acknowledged);
    EXPECT_TRUE(engine.events.empty());
    EXPECT_EQ(done.calls, 1);
}

TEST_F(MasterFixture, AHoldThatNeverFallsAbandonsTheTransaction) {
    // The pulse lasts twice as long as the master is willing to wait, so the wait runs out before
    // HOLD falls.
    engine.hold_length = 2 * bench::I2cMaster::hold_timeout;
    bench::I2cTransaction t;
    t.address = 0x20;
    t.chip = &chip;
    t.segments = bench::write_segments({0x02, 0x01});
    run(t);
    // Abandoning is reported in the transaction, and the completion call still comes, so a waiting
    // caller is not left hanging. The three events also show that no stop reaches the chip.
    EXPECT_TRUE(t.abandoned);
    EXPECT_EQ(done.calls, 1);
    // The start and the command byte; the data byte never comes.
    ASSERT_EQ(engine.events.size(), 3u);
    // A search backwards from position 0 can match only at the start, so this tests for the prefix
    // "w@", the fall of the command byte's strobe.
    EXPECT_EQ(engine.events[2].rfind("w@", 0), 0u);
}

// The decoded interface of each shape, conditions and strobes in order, without times.
std::vector<std::string> names(const std::vector<std::string>& events) {
    // Cuts each record at its "@", so "W17@175000000" becomes "W17" and the order can be compared
    // whatever the time.
    std::vector<std::string> out;
    for (const std::string& event : events) out.push_back(event.substr(0, event.find('@')));
    return out;
}

TEST_F(MasterFixture, AnOpenTransactionIsCarriedOnWithRepeatedStartsAndClosedByAStop) {
    bench::I2cTransaction first;
    first.address = 0x20;
    first.chip = &chip;
    first.segments = bench::write_segments({0x02, 0x11});
    // With no command bytes the helper's first segment is the read itself, which is appended here
    // to a transaction that began as a write.
    first.segments.push_back(bench::read_segments({}, 1)[0]);
    // The transaction completes without a stop: the master is no longer busy, yet the bus stays
    // open for a later transaction to carry on.
    first.stops = false;
    run(first);
    EXPECT_EQ(names(engine.events), (std::vector<std::string>{"S", "W2", "w", "W17", "w", "SR", "R", "r"}));
    EXPECT_EQ(first.read_levels.size(), 1u);
    EXPECT_FALSE(master.busy());

    engine.events.clear();
    bench::I2cTransaction more;
    more.address = 0x20;
    more.chip = &chip;
    // Makes the transaction open with SR in place of S, as the chip is still inside the one left
    // open above.
    more.continues = true;
    more.segments = bench::write_segments({0x33});
    more.stops = false;
    run(more);
    EXPECT_EQ(names(engine.events), (std::vector<std::string>{"SR", "W51", "w"}));

    engine.events.clear();
    // No segments, and a stop by default: what remains for this transaction is to close the bus,
    // so a single "P" is expected.
    bench::I2cTransaction close;
    close.address = 0x20;
    close.chip = &chip;
    close.continues = true;
    // Taken before the run, since the stop is expected at the very instant the transaction starts.
    const SimTime closing = kernel.now();
    run(close);
    ASSERT_EQ(names(engine.events), (std::vector<std::string>{"P"}));
    // HOLD fell long ago: the stop comes at once, and the bus is free half a bit after it.
    EXPECT_EQ(engine.events[0], "P@" + std::to_string(closing));
    EXPECT_EQ(done.at, closing + 10000000);
    EXPECT_EQ(done.calls, 3);
}

// Records the bus wires and decodes them as a logic analyser would: a start or a repeated
// start is SDA falling while SCL is high, a stop SDA rising while SCL is high, and a bit is
// SDA as SCL rises; nine bits a byte, the ninth the acknowledge.
struct WireDecoder final : bench::PinListener {
    // Both wires are needed whichever one changed, because the meaning of an edge depends on the
    // level of the other wire.
    bench::BenchPin* scl = nullptr;
    bench::BenchPin* sda = nullptr;
    std::vector<std::string> seen;
    // Data bits taken so far; at 8 the next clock carries the acknowledge.
    int bits = 0;
    unsigned value = 0;
    bool started = false;
    void pin_changed(bench::BenchPin& pin, SimTime) override {
        bool scl_high = scl->level() == bench::Level::High;
        bool sda_high = sda->level() == bench::Level::High;
        if (&pin == sda && scl_high) {
            // SDA moved while SCL is high, so this is a condition and not data. A rise is a stop;
            // a fall is a repeated start if a transaction is open, otherwise a start.
            seen.push_back(sda_high ? "P" : started ? "SR" : "S");
            started = !sda_high;
            // SCL rose before the condition and was counted as a data bit, so the partial byte has
            // to be thrown away or the next byte would be shifted.
            bits = 0;
            value = 0;
        } else if (&pin == scl && scl_high) {
            if (bits < 8) {
                // The highest bit comes first, so each new bit pushes the earlier ones up by one
                // place.
                value = value * 2 + (sda_high ? 1u : 0u);
                ++bits;
            } else {
                char text[16];
                // The acknowledge is active low: SDA low on the ninth clock gives "+", high gives
                // "-".
                std::snprintf(text, sizeof text, "%02X%s", value, sda_high ? "-" : "+");
                seen.push_back(text);
                bits = 0;
                value = 0;
            }
        }
    }
};

TEST_F(MasterFixture, TheWiresCarryEveryConditionAddressByteAndAcknowledge) {
    bench::I2cWires wires(&kernel, &log);
    WireDecoder decoder;
    decoder.scl = &wires.scl();
    decoder.sda = &wires.sda();
    // The decoder listens before the master is given the wires, so it misses none of the traffic.
    wires.scl().add_listener(&decoder);
    wires.sda().add_listener(&decoder);
    master.set_wires(&wires);
    EXPECT_EQ(wires.scl().level(), bench::Level::High);  // idle: the pull-ups
    EXPECT_EQ(wires.sda().level(), bench::Level::High);

    bench::I2cTransaction t;
    t.address = 0x20;
    t.chip = &chip;
    t.segments = bench::read_segments({0x08}, 2);
    run(t);
    // Has no chip and no segments, yet the address byte still goes out. On the wire the address
    // stands above the direction bit, so 0x27 written is 4E, just as 0x20 is 40 for a write and 41
    // for a read.
    bench::I2cTransaction missing;
    missing.address = 0x27;
    run(missing);
    // "+" an acknowledge, "-" none; the master acknowledges each byte read but the last.
    EXPECT_EQ(decoder.seen, (std::vector<std::string>{"S", "40+", "08+", "SR", "41+", "5A+", "5B-", "P",
                                                      "S", "4E-", "P"}));
    EXPECT_EQ(wires.scl().level(), bench::Level::High);
    EXPECT_EQ(wires.sda().level(), bench::Level::High);
}

TEST_F(MasterFixture, RawStepsAreSingleEventsWithoutWaiting) {
    bench::I2cTransaction t;
    t.chip = &chip;
    // A raw step sends no start, address or stop: the strobe rises at once and falls one bit
    // later. Completion comes with that fall, without waiting for HOLD.
    t.raw = true;
    t.raw_kind = bench::RawKind::Write;
    t.raw_byte = 0x42;
    run(t);
    EXPECT_EQ(engine.events, (std::vector<std::string>{"W66@0", "w@10000000"}));
    EXPECT_EQ(done.at, 10000000);
    // The pulse began at 10 us and ended at 22 us, after completion; the kernel still ran that
    // event before it returned.
    EXPECT_EQ(chip.pins.hold().level(), bench::Level::Low);  // the pulse ran out meanwhile
}

// The events without their times: "S", "W8", "w", "SR", "R", "r", "P".
std::vector<std::string> kinds(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (const std::string& e : events) out.push_back(e.substr(0, e.find('@')));
    return out;
}

// A write segment that names no address of its own, so it goes on with the transaction's.
bench::I2cSegment written(std::vector<std::uint8_t> bytes) {
    bench::I2cSegment m;
    m.bytes = std::move(bytes);
    return m;
}

// A read segment of count bytes. With length_first the chip's first byte decides how many more
// follow, and the tests then pass a count of 0.
bench::I2cSegment read(int count, bool length_first = false) {
    bench::I2cSegment m;
    m.read = true;
    m.read_count = count;
    m.length_first = length_first;
    return m;
}

TEST_F(MasterFixture, EverySegmentAfterTheFirstBeginsWithARepeatedStartAndOneStopEndsThem) {
    bench::I2cTransaction t;
    t.address = 0x20;
    t.chip = &chip;
    // The last segment reads nothing: its repeated start and address still go out, but no strobe
    // follows, so "SR" is directly followed by "P".
    t.segments = {written({0x02, 0x11}), read(1), written({0x33}), read(0)};
    run(t);
    EXPECT_EQ(kinds(engine.events), (std::vector<std::string>{"S", "W2", "w", "W17", "w", "SR", "R", "r", "SR", "W51",
                                                              "w", "SR", "P"}));
    // One byte in all, from the one read segment with a count above zero.
    EXPECT_EQ(t.read_levels.size(), 1u);
    EXPECT_TRUE(t.acknowledged);
}

// A segment sent to another address after its repeated start.
bench::I2cSegment to(std::uint8_t address, bench::Chip* chip, bench::I2cSegment segment) {
    // Works on its own copy of the segment and returns it, so the calls can be nested inside a
    // segment list.
    segment.readdressed = true;
    segment.address = address;
    segment.chip = chip;
    return segment;
}

// Three chips on one bus: U1 at 0x20 (the fixture's), U2 at 0x21, U3 at 0x22, which no
// transaction here addresses; nobody at 0x27.
struct SharedBusFixture : MasterFixture {
    // The second and third chips share the first one's kernel, log and break record, so all three
    // live on one time line.
    bench::Chip chip2{"U2", 0x21, {}, "s.scn", &kernel, &log, &breaks};
    bench::Chip chip3{"U3", 0x22, {}, "s.scn", &kernel, &log, &breaks};
    EngineDouble engine2;
    EngineDouble engine3;
    bench::I2cWires wires{&kernel, &log};
    WireDecoder decoder;
    SharedBusFixture() {
        engine2.attach(&chip2.pins);
        // Starts at 0x30 where the first engine starts at 0x5A, so a byte read shows which chip it
        // came from.
        engine2.next_read = 0x30;
        engine3.attach(&chip3.pins);
        decoder.scl = &wires.scl();
        decoder.sda = &wires.sda();
        wires.scl().add_listener(&decoder);
        wires.sda().add_listener(&decoder);
        // Here every transaction of the fixture also appears on the wires, where all chips'
        // traffic comes together in one decoded list.
        master.set_wires(&wires);
    }
};

TEST_F(SharedBusFixture, AWriteToOneChipAndAReadFromAnotherShareOneStartAndOneStop) {
    bench::I2cTransaction t;
    t.address = 0x20;
    t.chip = &chip;
    t.segments = {written({0x00}), to(0x21, &chip2, read(2))};
    run(t);
    const SimTime bit = 10000000;
    const SimTime hold = 12000000;
    // In microseconds: command 175, repeated start 197, first read 292, second 292 + 90 + 12 =
    // 394, stop 496. U2's own HOLD paces the reads, as U1's paced the write.
    SimTime command = bit / 2 + 9 * bit + 8 * bit;
    SimTime repeated = command + bit + hold;  // U1's HOLD, after its byte, holds the clock
    SimTime read1 = repeated + bit / 2 + 9 * bit;
    SimTime read2 = read1 + 9 * bit + hold;
    SimTime stop = read2 + 9 * bit + hold;
    // Both see every condition on the wire; each sees only its own bytes.
    EXPECT_EQ(engine.events, (std::vector<std::string>{"S@0", "W0@" + std::to_string(command),
                                                       "w@" + std::to_string(command + bit),
                                                       "SR@" + std::to_string(repeated), "P@" + std::to_string(stop)}));
    EXPECT_EQ(engine2.events, (std::vector<std::string>{"S@0", "SR@" + std::to_string(repeated),
                                                        "R@" + std::to_string(read1), "r@" + std::to_string(read1 + 9 * bit),
                                                        "R@" + std::to_string(read2), "r@" + std::to_string(read2 + 9 * bit),
                                                        "P@" + std::to_string(stop)}));
    // A chip that no segment addresses is left alone entirely: not even the start or the stop
    // reaches it.
    EXPECT_TRUE(engine3.events.empty());
    EXPECT_EQ(decoder.seen, (std::vector<std::string>{"S", "40+", "00+", "SR", "43+", "30+", "31-", "P"}));
    EXPECT_EQ(t.read_levels, (std::vector<std::string>{"00110000", "00110001"}));
    // Runs side by side with read_levels: entry for entry, the chip that gave the byte.
    EXPECT_EQ(t.read_chips, (std::vector<bench::Chip*>{&chip2, &chip2}));
    EXPECT_TRUE(t.acknowledged);
    EXPECT_EQ(done.at, stop + bit);
}

// A transaction and what each side must see of it, as kinds without times.
struct SharedBusCase {
    const char* name;
    std::uint8_t first;  // the first segment's address
    std::vector<bench::I2cSegment> segments;
    std::vector<std::string> u1;  // what each chip's decoded interface sees
    std::vector<std::string> u2;
    std::vector<std::string> wires;
    bool acknowledged;
};

TEST_F(SharedBusFixture, EachChipSeesTheConditionsOfATransactionThatAddressesItAndOnlyItsOwnBytes) {
    // A chip is given the start even when only a later segment addresses it, as U2 in the first
    // case. A missing address ends the transaction: in the third case U2 stands behind 0x27, is
    // never reached and sees nothing, while the wires carry the unanswered 4F and then the stop.
    const std::vector<SharedBusCase> cases = {
        {"there and back", 0x20, {written({0x00}), to(0x21, &chip2, read(1)), to(0x20, &chip, read(1))},
         {"S", "W0", "w", "SR", "SR", "R", "r", "P"},
         {"S", "SR", "R", "r", "SR", "P"},
         {"S", "40+", "00+", "SR", "43+", "30-", "SR", "41+", "5A-", "P"},
         true},
        {"the second chip only writes", 0x20, {read(1), to(0x21, &chip2, written({0x06, 0xFF}))},
         {"S", "R", "r", "SR", "P"},
         {"S", "SR", "W6", "w", "W255", "w", "P"},
         {"S", "41+", "5A-", "SR", "42+", "06+", "FF+", "P"},
         true},
        {"nobody at the second address", 0x20,
         {written({0x00}), to(0x27, nullptr, read(2)), to(0x21, &chip2, written({0x01}))},
         {"S", "W0", "w", "SR", "P"},
         {},
         {"S", "40+", "00+", "SR", "4F-", "P"},
         false},
        {"nobody at the first address", 0x27, {written({0x00}), to(0x21, &chip2, read(1))},
         {},
         {},
         {"S", "4E-", "P"},
         false},
    };
    for (const SharedBusCase& c : cases) {
        // The fixture serves all the cases in turn, so the records and the next bytes are put back
        // first. The kernel's time runs on from case to case, which is why kinds are compared and
        // not times.
        engine.events.clear();
        engine2.events.clear();
        engine.next_read = 0x5A;
        engine2.next_read = 0x30;
        decoder.seen.clear();
        bench::I2cTransaction t;
        t.address = c.first;
        t.chip = c.first == 0x20 ? &chip : nullptr;
        t.segments = c.segments;
        run(t);
        EXPECT_EQ(kinds(engine.events), c.u1) << c.name;
        EXPECT_EQ(kinds(engine2.events), c.u2) << c.name;
        EXPECT_TRUE(engine3.events.empty()) << c.name;
        EXPECT_EQ(decoder.seen, c.wires) << c.name;
        EXPECT_EQ(t.acknowledged, c.acknowledged) << c.name;
        // Both refused cases fail at 0x27, once as the second address and once as the first. When
        // all was acknowledged the function gives back the transaction's first address.
        EXPECT_EQ(bench::unacknowledged_address(t), c.acknowledged ? c.first : 0x27) << c.name;
        // The count is never reset, so it must equal the number of cases run: the case's index,
        // found from its address in the list, plus one.
        EXPECT_EQ(done.calls, static_cast<int>(&c - cases.data()) + 1) << c.name;
        EXPECT_FALSE(master.busy()) << c.name;
    }
}

// A count byte and the number of reads it must lead to, the count byte itself included.
struct BlockCase {
    std::int32_t first;  // the byte the chip gives first: the count
    std::size_t reads;   // reads in all
};

TEST_F(MasterFixture, ALengthFirstReadReadsAsManyMoreAsItsFirstByteSays) {
    // A count of 3 gives 1 + 3 = 4 reads, and 32 gives 33. A count of 0 asks for nothing more, and
    // 33 is above the largest count followed, so in both cases the count byte is the one read.
    for (const BlockCase& c : {BlockCase{3, 4}, BlockCase{1, 2}, BlockCase{32, 33}, BlockCase{0, 1}, BlockCase{33, 1}}) {
        engine.events.clear();
        engine.next_read = c.first;
        bench::I2cTransaction t;
        t.address = 0x20;
        t.chip = &chip;
        t.segments = {written({0x00}), read(0, true)};
        run(t);
        EXPECT_EQ(t.read_levels.size(), c.reads) << c.first;
        std::vector<std::string> k = kinds(engine.events);
        // Counted at the chip as well: read_levels tells what the master kept, the "R" strobes
        // what the chip was asked for.
        EXPECT_EQ(static_cast<std::size_t>(std::count(k.begin(), k.end(), "R")), c.reads) << c.first;
        // The transaction closes with a stop whatever the count was, also for 0 and 33.
        EXPECT_EQ(k.back(), "P") << c.first;
    }
}

}  // namespace
