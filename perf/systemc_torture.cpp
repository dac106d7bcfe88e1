// The torture second of perf/torture.scn, written as a SystemC model of the same events: a
// reference for what a general-purpose event-driven kernel costs on this pattern, beside the
// bench. It models the event traffic and of the chip's registers only what that needs.
//
// - TP: a method re-triggered every 500 ns from the chip's start at 250 us (1 MHz).
// - Port sampling: a method every 100 us from the start, reading the sixteen port pins and
//   driving INT; a change of any port pin also has the chip read its ports, as the bench does.
// - The master: a thread making the scenario's transactions at 400 kHz, as the bench's master
//   times them: S for half a bit, the address byte in nine bits, then per byte eight bits, the
//   byte on DI and DI_S high for a bit, DI_S low, waiting for HOLD to fall; P for half a bit and
//   half a bit of bus free time. The chip answers each falling DI_S with a 12 us HOLD pulse,
//   and a data byte to OLAT0 drives all sixteen port pins.
//
//   mcp23016-perf-systemc [--vcd FILE]
//
// Prints the wall time of elaboration and the simulated second (with the trace file closed),
// in seconds, and the number of transactions and of TP edges.

#include <systemc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int transactions = 10496;       // the writes to OLAT0 that follow the set-up
constexpr std::uint8_t register_olat0 = 0x02;
constexpr std::uint8_t register_iodir0 = 0x06;
constexpr std::uint8_t register_iocon0 = 0x0A;

SC_MODULE(Chip) {
    sc_in<bool> s, p, di_s;
    sc_in<sc_uint<8>> di;
    sc_out<bool> hold, tp, int_pin;
    sc_inout<bool> port[16];

    std::uint64_t tp_edges = 0;

    SC_CTOR(Chip) {
        // The chip starts at 250 us: the clock and the sampling from then on.
        SC_METHOD(clock_edge);
        sensitive << start_;
        dont_initialize();
        SC_METHOD(sample);
        sensitive << start_;
        dont_initialize();
        SC_METHOD(port_changed);
        for (auto& pin : port) sensitive << pin;
        dont_initialize();
        SC_METHOD(start_condition);
        sensitive << s.pos();
        dont_initialize();
        // One process drives HOLD, as a signal has one writer: the strobe's edges raise it and
        // the end of the pulse releases it.
        SC_METHOD(strobe);
        sensitive << di_s << hold_done_;
        dont_initialize();
    }

    void start_of_simulation() override { start_.notify(250, SC_US); }

    void clock_edge() {
        tp.write(!tp.read());
        ++tp_edges;
        next_trigger(500, SC_NS);
    }

    // An input that differs from its reference pulls INT low; with every pin an output, as in
    // the torture second, INT stays released (high).
    void sample() {
        read_ports();
        if (!started_) {
            // The references are the ports as the chip starts.
            reference_ = ports_;
            started_ = true;
        }
        int_pin.write(((ports_ ^ reference_) & inputs_) == 0);
        next_trigger(100, SC_US);
    }

    void port_changed() { read_ports(); }

    void start_condition() { bytes_ = 0; }

    void strobe() {
        if (hold_done_.triggered()) {
            hold.write(false);
            return;
        }
        if (di_s.read()) {
            latched_ = static_cast<std::uint8_t>(di.read());
            return;
        }
        if (bytes_ == 0) {
            pointer_ = latched_;
        } else if (pointer_ == register_olat0) {
            drive_ports(latched_);
        } else if (pointer_ == register_iodir0) {
            // IODIR0 then IODIR1: a 1 makes the pin an input.
            const int shift = bytes_ == 1 ? 0 : 8;
            inputs_ = static_cast<std::uint16_t>((inputs_ & ~(0xFFu << shift)) |
                                                 (static_cast<unsigned>(latched_) << shift));
        }
        ++bytes_;
        hold.write(true);
        hold_done_.notify(12, SC_US);
    }

private:
    void read_ports() {
        std::uint16_t now = 0;
        for (int i = 0; i < 16; ++i) {
            if (port[i].read()) now = static_cast<std::uint16_t>(now | (1u << i));
        }
        ports_ = now;
    }

    void drive_ports(std::uint8_t value) {
        for (int i = 0; i < 8; ++i) port[i].write(((value >> i) & 1) != 0);
        for (int i = 8; i < 16; ++i) port[i].write(false);
    }

    sc_event start_;
    sc_event hold_done_;
    std::uint8_t latched_ = 0;
    std::uint8_t pointer_ = 0;
    int bytes_ = 0;
    std::uint16_t ports_ = 0;
    std::uint16_t reference_ = 0;
    bool started_ = false;
    std::uint16_t inputs_ = 0xFFFF;  // every pin an input after reset
};

SC_MODULE(Master) {
    sc_out<bool> s, p, di_s;
    sc_out<sc_uint<8>> di;
    sc_in<bool> hold;

    int done = 0;

    SC_CTOR(Master) { SC_THREAD(play); }

    void play() {
        transaction({register_iocon0, 0x01});
        transaction({register_iodir0, 0x00, 0x00});
        for (int i = 0; i < transactions; ++i) {
            transaction({register_olat0, static_cast<std::uint8_t>(i % 256)});
        }
    }

private:
    void transaction(const std::vector<std::uint8_t>& bytes) {
        const sc_time bit(2500, SC_NS);  // 400 kHz
        pulse(s, bit / 2);
        wait(9 * bit);  // the address byte and its acknowledge
        for (std::uint8_t byte : bytes) {
            await_hold();
            wait(8 * bit);
            di.write(byte);
            di_s.write(true);
            wait(bit);
            di_s.write(false);
            // DI_S falls in the next delta cycle and the chip's HOLD rises in the one after:
            // the HOLD pulse takes effect before the master looks at it, as in the bench.
            wait(SC_ZERO_TIME);
            wait(SC_ZERO_TIME);
        }
        await_hold();
        pulse(p, bit / 2);
        wait(bit / 2);  // bus free time
        ++done;
    }

    void pulse(sc_out<bool>& pin, const sc_time& length) {
        pin.write(true);
        wait(length);
        pin.write(false);
    }

    void await_hold() {
        if (hold.read()) wait(hold.negedge_event());
    }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int sc_main(int argc, char* argv[]) {
    std::string vcd;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--vcd") == 0 && i + 1 < argc) {
            vcd = argv[++i];
        } else {
            std::fprintf(stderr, "usage: mcp23016-perf-systemc [--vcd FILE]\n");
            return 2;
        }
    }
    sc_report_handler::set_actions("/IEEE_Std_1666/deprecated", SC_DO_NOTHING);
    const auto start = std::chrono::steady_clock::now();
    sc_set_time_resolution(1, SC_PS);

    sc_signal<bool> s("S"), p("P"), di_s("DI_S"), hold("HOLD"), tp("TP"), int_pin("INT");
    sc_signal<sc_uint<8>> di("DI");
    sc_signal<bool> ports[16];

    Chip chip("U1");
    chip.s(s);
    chip.p(p);
    chip.di_s(di_s);
    chip.di(di);
    chip.hold(hold);
    chip.tp(tp);
    chip.int_pin(int_pin);
    for (int i = 0; i < 16; ++i) chip.port[i](ports[i]);
    Master master("master");
    master.s(s);
    master.p(p);
    master.di_s(di_s);
    master.di(di);
    master.hold(hold);

    sc_trace_file* trace = nullptr;
    if (!vcd.empty()) {
        std::string base = vcd;
        // SystemC adds the extension itself.
        const std::string extension = ".vcd";
        if (base.size() > extension.size() &&
            base.compare(base.size() - extension.size(), extension.size(), extension) == 0) {
            base.resize(base.size() - extension.size());
        }
        trace = sc_create_vcd_trace_file(base.c_str());
        trace->set_time_unit(1, SC_PS);
        sc_trace(trace, s, "U1.S");
        sc_trace(trace, p, "U1.P");
        sc_trace(trace, di_s, "U1.DI_S");
        sc_trace(trace, di, "U1.DI");
        sc_trace(trace, hold, "U1.HOLD");
        sc_trace(trace, tp, "U1.TP");
        sc_trace(trace, int_pin, "U1.INT");
        for (int i = 0; i < 16; ++i) {
            const std::string name = "U1.GP" + std::to_string(i / 8) + "." + std::to_string(i % 8);
            sc_trace(trace, ports[i], name);
        }
    }

    sc_start(1, SC_SEC);
    if (trace != nullptr) sc_close_vcd_trace_file(trace);
    const double wall = seconds_since(start);
    std::printf("wall %.4f s, %d transactions, %llu TP edges, %llu delta cycles\n", wall,
                master.done, static_cast<unsigned long long>(chip.tp_edges),
                static_cast<unsigned long long>(sc_delta_count()));
    return 0;
}
