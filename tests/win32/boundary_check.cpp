// Loads the model library the way a host does (LoadLibrary/GetProcAddress on Windows, dlopen
// on Linux), drives one chip through every kind of call that crosses the library boundary and
// writes every call the model makes back into the host to a transcript.
//
//   boundary_check LIBRARY TRANSCRIPT
//
// The transcript holds no pointers or addresses, so the Linux build and the 32-bit Windows
// build under Wine must write the same bytes; a wrong calling convention, a 64-bit time cut to
// 32 bits, a va_list or member-function pointer that does not survive the crossing shows up as
// a difference there, or as a failed check here (exit status 1).

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/entry_points.h"
#include "host/host_bus.h"
#include "host/host_circuit.h"
#include "host/host_instance.h"
#include "host/host_pin.h"
#include "host/host_popup.h"
#include "host/model_interface.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using host::ModelHandler;
using host::ModelInterface;
using host::PinState;
using host::SimTime;

// Opened by main before the first record(), which writes to it without a null test.
FILE* transcript = nullptr;
// Raised by check() and turned into the exit status at the end of main.
int failures = 0;

#if defined(__GNUC__)
// Lets the compiler compare the arguments with the format: parameter 1 is the format, and the
// values start at parameter 2. This catches a PRId32 paired with a 64-bit time.
__attribute__((format(printf, 1, 2)))
#endif
void record(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(transcript, format, args);
    va_end(args);
    std::fputc('\n', transcript);
}

// A failure goes to stderr and not into the transcript, and the run carries on, so one run can
// report several failures. Where going on is impossible, main tests the condition again and
// returns.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "boundary_check: FAILED: %s\n", what);
        ++failures;
    }
}

// ---- the library ----------------------------------------------------------------------------

struct Library {
#if defined(_WIN32)
    HMODULE handle = nullptr;
    bool open(const char* path) {
        handle = LoadLibraryA(path);
        return handle != nullptr;
    }
    void* symbol(const char* name) {
        // The cast gives both platforms the same return type, so main can convert the result to
        // the entry point's type in one way.
        return reinterpret_cast<void*>(GetProcAddress(handle, name));
    }
    // FreeLibrary reports success with a nonzero value and dlclose with zero; both versions of
    // close() return true for success.
    bool close() { return FreeLibrary(handle) != 0; }
#else
    void* handle = nullptr;
    bool open(const char* path) {
        // RTLD_NOW resolves the library's undefined symbols during loading, so a missing one fails
        // here and not in the middle of the run. RTLD_LOCAL keeps its names out of the lookup for
        // libraries loaded later.
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        return handle != nullptr;
    }
    void* symbol(const char* name) { return dlsym(handle, name); }
    bool close() { return dlclose(handle) == 0; }
#endif
};

// ---- the host's objects ---------------------------------------------------------------------

ModelInterface* current_model = nullptr;

// Compares the pointer and writes words in its place, which keeps addresses out of the transcript
// yet still shows a model pointer that came back changed.
const char* model_name(ModelInterface* model) {
    return model == current_model ? "this model" : "ANOTHER OBJECT";
}

const char* state_name(PinState state) {
    switch (state) {
        case PinState::DriveHigh: return "high";
        case PinState::DriveLow: return "low";
        case PinState::Released: return "released";
        case PinState::IntActive: return "int-active";
    }
    // Reached when the number matches none of the named states, for instance after an argument was
    // damaged on the way.
    return "UNKNOWN";
}

class TestPin final : public host::HostPin {
public:
    // find_pin cuts a name to the 15 characters that fit here, and later lookups compare the whole
    // name, so pin names must not be longer.
    char name[16] = {};
    std::int32_t level = 0;
    ModelInterface* handler_model = nullptr;
    ModelHandler handler = nullptr;

    // Any nonzero level counts as high, so exactly one of the two queries answers 1. Unlike bus
    // reads, these queries leave no line in the transcript.
    std::int32_t is_high() override { return level != 0 ? 1 : 0; }
    std::int32_t is_low() override { return level == 0 ? 1 : 0; }
    void set_state(SimTime time, std::int32_t a, std::int32_t b, PinState state) override {
        record("pin %s set_state t=%" PRId64 " %" PRId32 " %" PRId32 " %s (%" PRId32 ")", name,
               time, a, b, state_name(state), static_cast<std::int32_t>(state));
    }
    void set_state_timed(SimTime time, SimTime a, SimTime b, SimTime c, PinState state) override {
        record("pin %s set_state_timed t=%" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %s", name,
               time, a, b, c, state_name(state));
    }
    void set_change_handler(ModelInterface* model, ModelHandler new_handler) override {
        record("pin %s set_change_handler on %s", name, model_name(model));
        // The handler is a member-function pointer made inside the library; it is stored with its
        // object because change() needs both for the call. A later registration replaces this one.
        handler_model = model;
        handler = new_handler;
    }

    // The host's side of a pin change: new level, then the model's handler.
    void change(SimTime time, std::int32_t new_level) {
        // Stored before the handler runs, so a model that asks is_high() or is_low() from inside
        // it sees the new level.
        level = new_level;
        record("-- %s goes %s at t=%" PRId64, name, new_level != 0 ? "high" : "low", time);
        // A pin without a handler is noted but is not a failure.
        if (handler == nullptr) {
            record("   (no handler on %s)", name);
            return;
        }
        (handler_model->*handler)(time, new_level);
    }
};

class TestBus final : public host::HostBus {
public:
    char prefix[16] = {};
    // What read_value() hands to the model. main and Master set it; drive_value() only records, so
    // a byte driven by the model is not read back from here.
    std::int32_t value = 0;

    void attach_model(ModelInterface* model, std::int32_t flags) override {
        record("bus %s attach_model %s flags=%" PRId32, prefix, model_name(model), flags);
    }
    void drive_value(SimTime time, std::int32_t new_value) override {
        record("bus %s drive_value t=%" PRId64 " $%02" PRIX32, prefix, time,
               static_cast<std::uint32_t>(new_value));
    }
    std::int32_t read_value() override {
        record("bus %s read_value -> $%02" PRIX32, prefix, static_cast<std::uint32_t>(value));
        return value;
    }
};

// Expands the popup's format: printf integer conversions, "%b" in binary, "%s" and "%%";
// colour and position marks pass through as text.
void expand_popup_format(char* out, std::size_t size, const char* format, va_list args) {
    std::size_t length = 0;
    // Drops characters once the buffer is full and keeps one place for the terminator, so size
    // must be at least 1.
    auto put = [&](char c) {
        if (length + 1 < size) out[length++] = c;
    };
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            put(*p);
            continue;
        }
        // Rebuilds one conversion as a small format string of its own, to be passed to snprintf.
        // The zeros after '%' terminate it whatever its length.
        char conversion_text[16] = {'%'};
        std::size_t conversion_length = 1;
        ++p;
        // The test for '\0' is needed because strchr also finds the terminator of its list.
        // Stopping at 12 characters leaves room for the conversion letter and the final zero.
        while (*p != '\0' && std::strchr("0123456789-+ #", *p) != nullptr && conversion_length < 12) {
            conversion_text[conversion_length++] = *p++;
        }
        char piece[64] = {};
        switch (*p) {
            // This continue belongs to the for loop, so it skips the copying of piece below; the
            // 'b' case does the same.
            case '%': put('%'); continue;
            case 'b': {
                const int width = std::atoi(conversion_text + 1);
                const auto value = static_cast<std::uint32_t>(va_arg(args, int));
                // Counts the digits needed, at least one so that 0 prints as "0", then widens to
                // the requested width with leading zeros. For "%08b" and 5, bits grows from 1 to
                // 3, the width raises it to 8, and the output is 00000101.
                int bits = 1;
                while (bits < 32 && (value >> bits) != 0) ++bits;
                if (bits < width) bits = width;
                for (int bit = bits - 1; bit >= 0; --bit) put(((value >> bit) & 1u) != 0 ? '1' : '0');
                continue;
            }
            case 'd': case 'i': case 'u': case 'x': case 'X': case 'c':
                conversion_text[conversion_length++] = *p;
                std::snprintf(piece, sizeof piece, conversion_text, va_arg(args, int));
                break;
            case 's':
                conversion_text[conversion_length++] = 's';
                // A string longer than 63 characters is cut to fit piece.
                std::snprintf(piece, sizeof piece, conversion_text, va_arg(args, const char*));
                break;
            default:
                // No argument is taken, since its type is unknown, so conversions after this one
                // may print the wrong values. The failed check marks the run.
                std::snprintf(piece, sizeof piece, "<unknown conversion %%%c>", *p);
                check(false, "popup format has a conversion this host does not know");
                break;
        }
        for (const char* q = piece; *q != '\0'; ++q) put(*q);
        // A format ending in a lone '%' leaves p on the terminator; the loop must stop before its
        // ++p steps past the end.
        if (*p == '\0') break;
    }
    out[length] = '\0';
}

class TestPopup final : public host::HostPopup {
public:
    void print(const char* format, ...) override {
        char text[4096];
        va_list args;
        va_start(args, format);
        expand_popup_format(text, sizeof text, format, args);
        va_end(args);
        record("popup print: %s", text);
    }
};

struct Property {
    const char* name;
    double value;
};

// One table serves the real, bool and int readers, the latter two converting the double to an
// integer. A name that is not listed gets the default supplied by the model.
const Property properties[] = {
    {"TRACE", 2},      {"TRACE_INTR", 6},         {"TRACE_WR", 2},
    {"TRACE_RD", 2},   {"GENERATE_TPCLKOUT", 1},  {"CLOCK", 3300000.0},
};

const Property* find_property(const char* name) {
    for (const Property& property : properties) {
        if (std::strcmp(property.name, name) == 0) return &property;
    }
    return nullptr;
}

class TestInstance final : public host::HostInstance {
public:
    // Fixed arrays, so the pin and bus pointers given to the model stay valid while more are
    // added.
    TestPin pins[32];
    int pin_count = 0;
    TestBus buses[8];
    int bus_count = 0;
    TestPopup popup;

    TestPin* pin(const char* name) {
        for (int i = 0; i < pin_count; ++i) {
            if (std::strcmp(pins[i].name, name) == 0) return &pins[i];
        }
        return nullptr;
    }
    TestBus* bus(const char* prefix) {
        for (int i = 0; i < bus_count; ++i) {
            if (std::strcmp(buses[i].prefix, prefix) == 0) return &buses[i];
        }
        return nullptr;
    }

    double read_real_property(const char* name, double default_value) override {
        const Property* property = find_property(name);
        const double value = property != nullptr ? property->value : default_value;
        // 17 significant digits tell any two different doubles apart, so even a change in the last
        // bit shows.
        record("read_real_property %s default=%.17g -> %.17g", name, default_value, value);
        return value;
    }
    std::int32_t read_bool_property(const char* name, std::int32_t default_value) override {
        const Property* property = find_property(name);
        const auto value = property != nullptr ? static_cast<std::int32_t>(property->value) : default_value;
        record("read_bool_property %s default=%" PRId32 " -> %" PRId32, name, default_value, value);
        return value;
    }
    std::int32_t read_int_property(const char* name, std::int32_t default_value) override {
        const Property* property = find_property(name);
        const auto value = property != nullptr ? static_cast<std::int32_t>(property->value) : default_value;
        record("read_int_property %s default=%" PRId32 " -> %" PRId32, name, default_value, value);
        return value;
    }
    host::HostPin* find_pin(const char* name, std::int32_t flags) override {
        record("find_pin %s flags=%" PRId32, name, flags);
        // Asking again for a known name returns the same pin and uses no new slot, so pin_count is
        // the number of different names. With all 32 slots taken, the check fails and the model
        // gets null.
        TestPin* found = pin(name);
        if (found == nullptr && pin_count < 32) {
            found = &pins[pin_count++];
            std::snprintf(found->name, sizeof found->name, "%s", name);
        }
        check(found != nullptr, "more pins asked for than a chip has");
        return found;
    }
    host::HostPopup* create_popup(host::PopupDescriptor* d) override {
        record("create_popup codes=%" PRId32 ",%" PRId32 " caption=\"%s\" size=%" PRId32 "x%" PRId32
               " last=%" PRId32,
               d->first_code, d->second_code, d->caption, d->width, d->height, d->last_code);
        // The same popup object is returned however often the model asks for one.
        return &popup;
    }
    host::HostBus* find_bus(const char* prefix, std::int32_t first, std::int32_t width,
                            std::int32_t flags) override {
        record("find_bus %s first=%" PRId32 " width=%" PRId32 " flags=%" PRId32, prefix, first,
               width, flags);
        TestBus* found = bus(prefix);
        if (found == nullptr && bus_count < 8) {
            found = &buses[bus_count++];
            std::snprintf(found->prefix, sizeof found->prefix, "%s", prefix);
        }
        check(found != nullptr, "more buses asked for than a chip has");
        return found;
    }
    void log_message(std::int32_t kind, const char* format, va_list args) override {
        char text[2048];
        // The va_list was started inside the library and is consumed here, so both sides must
        // agree on its layout.
        std::vsnprintf(text, sizeof text, format, args);
        record("log kind=%" PRId32 ": %s", kind, text);
    }
};

struct Scheduled {
    // -1 and id 0 stand until something is scheduled; main relies on the id to see whether a
    // callback is waiting.
    SimTime time = -1;
    std::int32_t id = 0;
};

class TestCircuit final : public host::HostCircuit {
public:
    Scheduled callback;
    SimTime periodic_first = -1;
    SimTime periodic_period = -1;
    ModelInterface* periodic_model = nullptr;
    ModelHandler periodic_handler = nullptr;
    std::int32_t periodic_id = 0;
    int periodic_handle = 0;

    void schedule_callback(SimTime time, ModelInterface* model, std::int32_t id) override {
        record("schedule_callback t=%" PRId64 " %s id=%" PRId32, time, model_name(model), id);
        // Only the latest request is kept, and the model pointer is recorded but not stored, as
        // main calls its own model.
        callback.time = time;
        callback.id = id;
    }
    void break_simulation(host::HostInstance*, const char* text) override {
        record("break_simulation: %s", text);
    }
    void* schedule_periodic(SimTime first, SimTime period, ModelInterface* model,
                            ModelHandler handler, std::int32_t id) override {
        record("schedule_periodic first=%" PRId64 " period=%" PRId64 " %s id=%" PRId32, first,
               period, model_name(model), id);
        periodic_first = first;
        periodic_period = period;
        periodic_model = model;
        periodic_handler = handler;
        periodic_id = id;
        // The address of a member gives the model a non-null handle that stays valid as long as
        // the circuit.
        return &periodic_handle;
    }
};

// ---- the bus master ---------------------------------------------------------------------------

// Times beyond 2^32 ps: a time cut to 32 bits anywhere on the way reads differently.
constexpr SimTime t0 = 5000000000123;
constexpr SimTime byte_time = 90000000;  // 90 us per byte

struct Master {
    TestInstance& chip;
    // Moves forward with each condition and byte. Cut to its low 32 bits, the start value
    // 5000000000123 would read 658067579.
    SimTime now = t0;

    // Pulses the pin for a quarter of a byte time and waits another quarter, 45 us in all. The pin
    // is used without a null test, so the model must have asked for it by this name.
    void condition(const char* pin) {
        TestPin* p = chip.pin(pin);
        p->change(now, 1);
        now += byte_time / 4;
        p->change(now, 0);
        now += byte_time / 4;
    }
    void write_byte(std::int32_t value) {
        // The value has to be on the bus before the strobe rises, because the model may read it
        // from the handler of either edge.
        chip.bus("DI")->value = value;
        chip.pin("DI_S")->change(now, 1);
        now += byte_time / 2;
        chip.pin("DI_S")->change(now, 0);
        now += byte_time / 2;
    }
    // Returns nothing: what the model drives in answer reaches the transcript through
    // TestBus::drive_value.
    void read_byte() {
        chip.pin("DO_S")->change(now, 1);
        now += byte_time / 2;
        chip.pin("DO_S")->change(now, 0);
        now += byte_time / 2;
    }
};

}  // namespace

// Exit status 2 means wrong arguments or a transcript that cannot be written; 1 means that loading
// or a check failed.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: boundary_check LIBRARY TRANSCRIPT\n");
        return 2;
    }
    // Binary mode stops Windows from writing "\r\n" for each newline, which would make the two
    // transcripts differ.
    transcript = std::fopen(argv[2], "wb");
    if (transcript == nullptr) {
        std::fprintf(stderr, "boundary_check: cannot write %s\n", argv[2]);
        return 2;
    }

    Library library;
    if (!library.open(argv[1])) {
        std::fprintf(stderr, "boundary_check: cannot load %s\n", argv[1]);
        return 1;
    }
    auto create = reinterpret_cast<host::CreateModelFunction>(library.symbol(host::create_model_name));
    auto destroy = reinterpret_cast<host::DeleteModelFunction>(library.symbol(host::delete_model_name));
    check(create != nullptr, "createdsimmodel is exported under its plain name");
    check(destroy != nullptr, "deletedsimmodel is exported under its plain name");
    if (create == nullptr || destroy == nullptr) return 1;
#if defined(_WIN32)
    // Decorated spellings of the same functions must not be there as well.
    check(library.symbol("_createdsimmodel") == nullptr, "no _createdsimmodel export");
    // The suffix of a decorated stdcall name is the size of its arguments in bytes: 8 for the two
    // 32-bit pointers of create, 4 for the one of delete.
    check(library.symbol("createdsimmodel@8") == nullptr, "no createdsimmodel@8 export");
    check(library.symbol("_deletedsimmodel") == nullptr, "no _deletedsimmodel export");
    check(library.symbol("deletedsimmodel@4") == nullptr, "no deletedsimmodel@4 export");
#endif
    record("library loaded; both entry points found");

    // A model that has not met its host answers the plain operations without calling out.
    int reserved = 0;
    int context = 0;
    ModelInterface* model = create(&reserved, &context);
    check(model != nullptr, "createdsimmodel returns an object");
    if (model == nullptr) return 1;
    // Set before the model meets the host, since model_name() compares later pointers with it.
    current_model = model;
    record("created");
    const std::int32_t probe_a = model->probe(0x7fffffff);
    const std::int32_t probe_b = model->probe(-1);
    // The first argument needs more than 32 bits and a narrower one follows it, so both sides must
    // agree on the width of each.
    const std::int32_t query = model->on_query(0x123456789abcdefLL, -7);
    const std::int32_t final_query = model->on_final_query(99);
    check(probe_a == 1 && probe_b == 1, "probe answers 1");
    check(query == 0, "on_query answers 0");
    check(final_query == 0, "on_final_query answers 0");
    model->on_notice(0x7000000000000001LL, 3);
    model->on_run_event(0);
    model->on_run_event(1);
    model->on_callback(t0, 9);
    record("probe=%" PRId32 ",%" PRId32 " on_query=%" PRId32 " on_final_query=%" PRId32, probe_a,
           probe_b, query, final_query);

    TestInstance instance;
    TestCircuit circuit;
    record("== bind_to_host");
    model->bind_to_host(&instance, &circuit);
    check(instance.pin_count == 24, "setup binds 24 pins");
    check(instance.bus_count == 4, "setup binds 4 buses");
    // The traffic below looks pins and buses up by name and uses them at once, so it cannot run on
    // an incomplete set.
    if (instance.pin_count != 24 || instance.bus_count != 4) return 1;

    record("== take the ports as references");
    // The levels are put on the buses before on_step, so the model finds them there if it reads
    // its ports during that call.
    instance.bus("GP0.")->value = 0xA5;
    instance.bus("GP1.")->value = 0x3C;
    model->on_step(t0, 2);

    Master master{instance};
    record("== write IODIR0/IODIR1, then OLAT0/OLAT1, then IPOL0");
    master.condition("S");
    master.write_byte(6);
    master.write_byte(0x0F);
    master.write_byte(0xF0);
    master.condition("P");
    master.condition("S");
    // Three data bytes follow this command, one more than the OLAT0/OLAT1 pair holds, so the
    // transcript also covers going on past the second register.
    master.write_byte(2);
    master.write_byte(0x55);
    master.write_byte(0xAA);
    master.write_byte(0x5A);
    master.condition("P");
    master.condition("S");
    master.write_byte(4);
    master.write_byte(0x03);
    master.condition("P");

    record("== read GP0 and GP1 after a repeated start");
    master.condition("S");
    master.write_byte(0);
    master.condition("SR");
    master.read_byte();
    master.read_byte();
    master.condition("P");

    record("== start of the run");
    model->on_step(master.now, 1);
    check(circuit.periodic_handler != nullptr, "sampling is scheduled");
    check(circuit.callback.id == 1, "the clock output schedules callback 1");
    // Runs at most five callbacks, so a clock that reschedules itself from each callback cannot
    // keep the loop going. Time and id are read anew on each pass because the model's next request
    // overwrites them.
    for (int edge = 0; edge < 5 && circuit.callback.id == 1; ++edge) {
        model->on_callback(circuit.callback.time, circuit.callback.id);
    }

    record("== an input changes; sampling raises INT, a read of INTCAP0 acknowledges");
    // From 0xA5 to 0xA4 only bit 0 changes, one of the low four bits that the 0x0F written to
    // IODIR0 covers.
    instance.bus("GP0.")->value = 0xA4;
    model->on_step(master.now, 3);
    SimTime sample_time = circuit.periodic_first;
    // The failed check above does not end the run, so a missing handler must be skipped here.
    if (circuit.periodic_handler != nullptr) {
        for (int event = 0; event < 2; ++event) {
            (circuit.periodic_model->*circuit.periodic_handler)(sample_time, circuit.periodic_id);
            sample_time += circuit.periodic_period;
        }
    }
    // Bus traffic resumes where the next sample would fall. With a first sample at 100 and a
    // period of 10, the loop samples at 100 and 110, the master goes on from 120, and the last
    // sample below comes at 130.
    master.now = sample_time;
    master.condition("S");
    master.write_byte(8);
    master.condition("SR");
    master.read_byte();
    master.condition("P");
    if (circuit.periodic_handler != nullptr) {
        (circuit.periodic_model->*circuit.periodic_handler)(sample_time + circuit.periodic_period,
                                                             circuit.periodic_id);
    }

    record("== run events");
    model->on_run_event(3);
    model->on_run_event(2);
    model->on_run_event(4);

    // A second chip starts from reset and shares nothing with the first.
    ModelInterface* other = create(nullptr, nullptr);
    // The first object is still alive here, so its address cannot have been reused and different
    // pointers do mean different objects.
    check(other != nullptr && other != model, "a second object is a new object");
    if (other != nullptr) {
        check(other->probe(0) == 1, "the second object answers probe");
        other->on_run_event(2);  // unbound: no popup yet, so nothing is printed
        destroy(other);
    }
    // Objects go back through the library's own function, so the runtime that allocated them also
    // frees them.
    destroy(model);
    // The delete function has to accept null as well.
    destroy(nullptr);
    record("deleted");

    // Comes after both objects are destroyed, because their code and virtual tables live in the
    // library.
    check(library.close(), "the library unloads");
    record("library unloaded");
    std::fclose(transcript);
    // By now the transcript is complete and closed, so it can be compared even when checks failed.
    if (failures != 0) {
        std::fprintf(stderr, "boundary_check: %d check(s) failed\n", failures);
        return 1;
    }
    return 0;
}
