// A small model library for the bench's own tests of loading and of its refusals: it finds
// what its ASK property tells it to, logs, schedules a callback and asks for a break.
// It is not the MCP23016; it only exercises the host side.
#include <cstdarg>

#include "host/entry_points.h"
#include "host/host_circuit.h"
#include "host/host_instance.h"

namespace {

class FakeModel final : public host::ModelInterface {
public:
    std::int32_t probe(std::int32_t) override { return 1; }
    void bind_to_host(host::HostInstance* instance, host::HostCircuit* circuit) override {
        instance_ = instance;
        circuit_ = circuit;
        // ASK selects what the model asks for: 1 a pin the part lacks, 2 a bus it lacks,
        // 3 a bus of the wrong width. LOOP makes it call itself back at one instant forever.
        std::int32_t ask = instance->read_int_property("ASK", 0);
        loop_ = instance->read_int_property("LOOP", 0);
        if (ask == 1) instance->find_pin("GP2.0", 1);
        if (ask == 2) instance->find_bus("GP2.", 0, 8, 1);
        if (ask == 3) instance->find_bus("GP0.", 0, 16, 1);
        tp_ = instance->find_pin("TP", 1);
        (void)instance->read_real_property("CLOCK", 1e6);
        host::PopupDescriptor descriptor{1, 2, "Fake", 12, 2, 8};
        popup_ = instance->create_popup(&descriptor);
    }
    void on_run_event(std::int32_t mode) override {
        if (mode == 2 || mode == 4) popup_->print("{0,0}run event %d{1, 2}%05b", mode, mode);
    }
    void on_notice(host::SimTime, std::int32_t) override {}
    std::int32_t on_query(host::SimTime, std::int32_t) override { return 0; }
    void on_step(host::SimTime time, std::int32_t mode) override {
        if (mode == 1 && loop_ != 0) {
            circuit_->schedule_callback(time, this, 2);
        } else if (mode == 1) {
            circuit_->schedule_callback(time + 1000000, this, 1);
            say("started at mode %d, %s", mode, "callback in 1 us");
        }
    }
    void on_callback(host::SimTime time, std::int32_t id) override {
        if (id == 2) {
            circuit_->schedule_callback(time, this, 2);
            return;
        }
        tp_->set_state(time, 0, 0, host::PinState::DriveHigh);
        say("callback: TP high, $%02X", 0xA5);
        circuit_->break_simulation(instance_, "fake break");
    }
    std::int32_t on_final_query(std::int32_t) override { return 0; }

private:
    void say(const char* format, ...) {
        va_list args;
        va_start(args, format);
        instance_->log_message(84, format, args);
        va_end(args);
    }
    host::HostInstance* instance_ = nullptr;
    host::HostCircuit* circuit_ = nullptr;
    host::HostPin* tp_ = nullptr;
    host::HostPopup* popup_ = nullptr;
    std::int32_t loop_ = 0;
};

}  // namespace

#if defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
FAKE_EXPORT host::ModelInterface* createdsimmodel(void*, void*) { return new FakeModel(); }
FAKE_EXPORT void deletedsimmodel(host::ModelInterface* model) { delete static_cast<FakeModel*>(model); }
}
