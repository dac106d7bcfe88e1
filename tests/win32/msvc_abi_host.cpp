// A host built with the Microsoft C++ ABI, as a simulator built with MSVC is (clang with
// --target=i686-pc-windows-msvc), loading the MinGW-built mcp23016.dll:
//
//   msvc_abi_host.exe DLL
//
// The two compilers agree on the host interface only where the interface is careful: the
// operations tables, thiscall members, cdecl variadics, the 64-bit times on the stack, the
// popup descriptor's layout and, above all, the handlers the model hands over, which this
// host holds as MSVC holds a pointer to member: one code address. Each call that crosses is
// checked; any fault is printed and the exit status is 1. A calling-convention mismatch
// usually shows as a crash instead, which fails the test as well.
//
// No C or C++ library headers: the few functions used are declared here, and the C runtime
// is the MinGW one that the link brings in.
#include "host/entry_points.h"
#include "host/host_bus.h"
#include "host/host_circuit.h"
#include "host/host_instance.h"
#include "host/host_pin.h"
#include "host/host_popup.h"

extern "C" {
int printf(const char* format, ...);
int fflush(void* stream);
int strcmp(const char* a, const char* b);
int vsnprintf(char* buffer, unsigned size, const char* format, va_list args);
// These use __stdcall, the Win32 convention in which the callee pops its arguments; declaring them
// cdecl would leave the stack out of balance on 32-bit x86.
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
}

using namespace host;

namespace {

int failures = 0;
ModelInterface* the_model = nullptr;

// A failed check only counts and the run goes on; main returns early just where later steps would
// use a null pointer.
void check(bool ok, const char* what) {
    printf("%s: %s\n", ok ? "ok  " : "FAIL", what);
    fflush(nullptr);  // a crash further on must not swallow what was printed
    if (!ok) ++failures;
}

// Stands in for one simulator pin. The model registers a handler through set_change_handler; main
// then plays the circuit by calling change, and reads back what the model last drove, and when,
// from the last_ fields.
struct Pin final : HostPin {
    const char* name = "";
    ModelHandler handler = nullptr;
    ModelInterface* handler_model = nullptr;
    int level = 0;
    int set_states = 0;
    SimTime last_time = -1;
    PinState last_state = PinState::Released;

    std::int32_t is_high() override { return level != 0 ? 1 : 0; }
    std::int32_t is_low() override { return level == 0 ? 1 : 0; }
    void set_state(SimTime time, std::int32_t, std::int32_t, PinState state) override {
        // Both ways of driving a pin share this counter, so a test for exactly one drive covers
        // either call.
        ++set_states;
        last_time = time;
        last_state = state;
    }
    void set_state_timed(SimTime time, SimTime a, SimTime b, SimTime c, PinState state) override {
        ++set_states;
        last_time = time;
        last_state = state;
        // Counted here rather than through check, so a pin driven correctly prints nothing. The
        // three times lie between two other arguments, so a shifted stack would show up as nonzero
        // values.
        if (a != 0 || b != 0 || c != 0) {
            printf("FAIL: %s: set_state_timed with timing values other than 0\n", name);
            ++failures;
        }
    }
    void set_change_handler(ModelInterface* model, ModelHandler new_handler) override {
        handler_model = model;
        handler = new_handler;
    }
    // The level is stored before the handler runs, so a model that asks is_high or is_low from
    // inside it sees the new level. Only for pins that have a handler registered.
    void change(SimTime time, int new_level) {
        level = new_level;
        (handler_model->*handler)(time, new_level);
    }
};

struct Bus final : HostBus {
    const char* prefix = "";
    int value = 0;
    int driven = -1;
    SimTime driven_at = -1;
    ModelInterface* attached = nullptr;
    void attach_model(ModelInterface* model, std::int32_t) override { attached = model; }
    void drive_value(SimTime time, std::int32_t new_value) override {
        driven = new_value;
        driven_at = time;
    }
    std::int32_t read_value() override { return value; }
};

struct Popup final : HostPopup {
    int prints = 0;
    int first_value = -1;
    void print(const char*, ...) override;
};

// Defined outside the class so that the variadic arguments are read the cdecl way.
void Popup::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The format is ignored and just the first argument is read, as an int; a caller must
    // therefore pass an int-sized value first.
    first_value = va_arg(args, int);
    va_end(args);
    ++prints;
}

// Filled in request order by find_pin and find_bus. The entries keep the caller's name pointers
// rather than copies, so lookups by name work only while those strings exist.
Pin pins[24];
int pin_count = 0;
Bus buses[4];
int bus_count = 0;
Popup popup;
char last_log[512];
int logs = 0;

// Returns null for a name the model never asked for. The uses in main dereference the result
// directly, so they may name only pins requested during bind_to_host.
Pin* pin(const char* name) {
    for (int i = 0; i < pin_count; ++i) {
        if (strcmp(pins[i].name, name) == 0) return &pins[i];
    }
    return nullptr;
}
Bus* bus(const char* prefix) {
    for (int i = 0; i < bus_count; ++i) {
        if (strcmp(buses[i].prefix, prefix) == 0) return &buses[i];
    }
    return nullptr;
}

struct Instance final : HostInstance {
    PopupDescriptor descriptor = {};
    double read_real_property(const char* name, double default_value) override {
        // At 2 MHz a clock lasts 500 ns, so the 8 ms sampling period expected in main is 16000
        // clocks. With times in picoseconds that is 8000000000.
        return strcmp(name, "CLOCK") == 0 ? 2000000.0 : default_value;
    }
    std::int32_t read_bool_property(const char*, std::int32_t default_value) override {
        return default_value;
    }
    std::int32_t read_int_property(const char* name, std::int32_t) override {
        return strcmp(name, "TRACE_WR") == 0 ? 2 : 0;
    }
    HostPin* find_pin(const char* name, std::int32_t) override {
        // A full table answers null and leaves the count at 24, so no request can write past the
        // array.
        if (pin_count == 24) return nullptr;
        pins[pin_count].name = name;
        return &pins[pin_count++];
    }
    HostPopup* create_popup(PopupDescriptor* d) override {
        // Copied, so that main can inspect the fields after bind_to_host has returned.
        descriptor = *d;
        return &popup;
    }
    HostBus* find_bus(const char* prefix, std::int32_t, std::int32_t, std::int32_t) override {
        if (bus_count == 4) return nullptr;
        buses[bus_count].prefix = prefix;
        return &buses[bus_count++];
    }
    void log_message(std::int32_t kind, const char* format, va_list args) override {
        // Each message replaces the one before, whatever its kind, while the counter below takes
        // only kind 84.
        vsnprintf(last_log, sizeof last_log, format, args);
        if (kind == 84) ++logs;
    }
};

struct Circuit final : HostCircuit {
    SimTime first = -1, period = -1;
    ModelInterface* model = nullptr;
    ModelHandler handler = nullptr;
    std::int32_t id = -1;
    void schedule_callback(SimTime, ModelInterface*, std::int32_t) override {}
    void break_simulation(HostInstance*, const char*) override {}
    // Nothing is queued or run here. The arguments are recorded, and main later makes the periodic
    // call itself through the stored handler.
    void* schedule_periodic(SimTime new_first, SimTime new_period, ModelInterface* new_model,
                            ModelHandler new_handler, std::int32_t new_id) override {
        first = new_first;
        period = new_period;
        model = new_model;
        handler = new_handler;
        id = new_id;
        return this;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        printf("usage: msvc_abi_host DLL\n");
        return 2;
    }
    // In the 32-bit Microsoft ABI a pointer to member of a simple class is one 4-byte address; the
    // MinGW ABI uses two words, 8 bytes. The remaining checks mean little unless this host has the
    // short form.
    check(sizeof(ModelHandler) == 4, "this host holds a handler as one code address");
    void* library = LoadLibraryA(argv[1]);
    check(library != nullptr, "the DLL loads");
    if (library == nullptr) return 1;
    auto create = reinterpret_cast<CreateModelFunction>(GetProcAddress(library, create_model_name));
    auto destroy = reinterpret_cast<DeleteModelFunction>(GetProcAddress(library, delete_model_name));
    check(create != nullptr && destroy != nullptr, "both entry points are found by name");
    if (create == nullptr || destroy == nullptr) return 1;

    the_model = create(nullptr, nullptr);
    check(the_model != nullptr, "createdsimmodel returns a model");
    if (the_model == nullptr) return 1;
    check(the_model->probe(7) == 1, "probe answers 1");
    // Both halves of the 64-bit time are nonzero, and a second argument follows it on the stack,
    // so the callee must agree on the size of the first to find the second.
    check(the_model->on_query(0x123456789abcdefLL, 3) == 0, "on_query answers 0");
    check(the_model->on_final_query(3) == 0, "on_final_query answers 0");

    Instance instance;
    Circuit circuit;
    // The model requests its pins, buses and popup during this call, so everything below that
    // looks one up depends on it.
    the_model->bind_to_host(&instance, &circuit);
    check(pin_count == 24 && bus_count == 4, "setup finds 24 pins and 4 buses");
    if (pin_count != 24 || bus_count != 4) return 1;
    check(instance.descriptor.width == 30 && instance.descriptor.height == 15 &&
              instance.descriptor.last_code == 8 &&
              strcmp(instance.descriptor.caption, "MCP23016 Registers") == 0,
          "the popup descriptor arrives field by field");
    const char* strobed[] = {"DI_S", "DO_S", "S", "SR", "P"};
    bool handlers_ok = true;
    for (const char* name : strobed) {
        handlers_ok = handlers_ok && pin(name)->handler_model == the_model && pin(name)->handler != nullptr;
    }
    check(handlers_ok, "each strobe and condition pin got the model and a handler");
    check(bus("DI")->attached == the_model, "bus DI is attached to the model");
    check(pin("HOLD")->set_states == 1 && pin("HOLD")->last_state == PinState::DriveLow,
          "HOLD is driven low at setup");

    // Times beyond 32 bits, through every handler kind.
    const SimTime t = 6000000000000LL;
    // The first time and the period both exceed 4294967295, so cutting either to 32 bits would
    // fail the comparison.
    the_model->on_step(t, 1);
    check(circuit.model == the_model && circuit.first == t && circuit.period == 8000000000LL &&
              circuit.id == 4 && circuit.handler != nullptr,
          "sampling is scheduled: first, period (2 MHz: 8 ms), model, handler and id in place");

    Pin& s = *pin("S");
    Pin& p = *pin("P");
    Pin& di_s = *pin("DI_S");
    Pin& do_s = *pin("DO_S");
    Pin& sr = *pin("SR");
    // The value is on the bus before the strobe rises, since the handler may read it at once. The
    // strobe falls 1000 ps later.
    auto write = [&](int value, SimTime at) {
        bus("DI")->value = value;
        di_s.change(at, 1);
        di_s.change(at + 1000, 0);
    };
    s.change(t + 10, 1);
    write(6, t + 100);        // IODIR0
    write(0x00, t + 200);     // IODIR0: port 0 all outputs
    // In these registers a 1 makes an input: $F0 sets bits 4 to 7, so GP1.7 is an input and GP1.0
    // to GP1.3 are outputs.
    write(0xF0, t + 300);     // IODIR1
    p.change(t + 400, 1);
    // Lowers the level without calling the handler, so the model is told only of the rise.
    p.level = 0;
    s.change(t + 500, 1);
    write(2, t + 600);        // OLAT0
    // $5A is 01011010 in binary: bit 1 is set and bit 0 clear, hence GP0.1 high and GP0.0 low
    // below.
    write(0x5A, t + 700);
    p.change(t + 800, 1);
    p.level = 0;
    check(pin("GP0.1")->last_state == PinState::DriveHigh && pin("GP0.0")->last_state == PinState::DriveLow &&
              pin("GP0.1")->last_time == t + 700,
          "a written latch drives the port pins at the strobe's 64-bit time");
    check(pin("GP1.7")->last_state == PinState::Released, "an input pin is released");
    // The strobe of the last write fell at t + 1700; 12 us is 12000000 ps.
    check(pin("HOLD")->last_time == t + 700 + 1000 + 12000000, "HOLD's pulse ends 12 us after the falling strobe");
    check(logs >= 2 && strcmp(last_log, "[MCP23016 WR] OLAT0 was written with $5A") == 0,
          "trace lines reach the log with their arguments (va_list)");

    s.change(t + 900, 1);
    // Only the register number is written this time, with no data byte, so the read that follows
    // should return the $5A stored earlier.
    write(2, t + 1000);
    sr.change(t + 1100, 1);
    do_s.change(t + 1200, 1);
    check(bus("DO")->driven == 0x5A && bus("DO")->driven_at == t + 1200, "a read drives DO with OLAT0");
    do_s.change(t + 1300, 0);

    // Raises bit 7 of port 1, one of the inputs chosen by $F0. The sampling call below comes one
    // period after its first time t, with the id the model supplied.
    bus("GP0.")->value = 0x00;
    bus("GP1.")->value = 0x80;
    the_model->on_step(t + 2000, 3);
    (circuit.model->*circuit.handler)(t + 8000000000LL, circuit.id);
    check(pin("$INT$")->last_state == PinState::IntActive && pin("$INT$")->last_time == t + 8000000000LL,
          "the periodic handler, called through the host's pointer, raises INT");

    the_model->on_run_event(2);
    // The popup's first value starts at -1, so 0 shows that an argument really arrived.
    check(popup.prints == 1 && popup.first_value == 0, "the popup prints, its first value GP0 (cdecl variadic)");

    // Must come before FreeLibrary, because the code that deletes the model lives in the DLL. The
    // second call passes if it simply returns.
    destroy(the_model);
    destroy(nullptr);
    check(FreeLibrary(library) != 0, "the DLL unloads");
    printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
