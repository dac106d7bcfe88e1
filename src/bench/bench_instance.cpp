/*
 * Answers what a chip model asks of its host while it is set up: property values, pins, buses, a
 * popup and log lines. A request that cannot be met is recorded in problems_ and answered with the
 * caller's default, a spare pin or bus, or a 1 by 1 popup, so set-up runs on and the board can
 * report the whole list afterwards. The property readers go through property(), which also marks
 * the entry as read for the later check for unread ones.
 */
#include "bench/bench_instance.h"

#include <cstring>

#include "bench/text_format.h"
#include "bench/units.h"

namespace bench {

namespace {

// The largest popup the bench will lay out; a descriptor beyond it is a chip's mistake.
constexpr std::int32_t max_popup_side = 1000;

std::string quoted(const char* text) { return "\"" + std::string(text == nullptr ? "" : text) + "\""; }

}  // namespace

BenchInstance::BenchInstance(std::string chip_name, std::string scenario_file,
                             std::vector<Property> properties, PartPins* pins, BenchLog* log,
                             EventKernel* kernel)
    : chip_name_(std::move(chip_name)), scenario_file_(std::move(scenario_file)),
      properties_(std::move(properties)), pins_(pins), log_(log), kernel_(kernel) {
    // chip_name_ is used here because the parameter has been moved from. The context is filled
    // before the pin that is given its address.
    spare_context_ = PinContext{kernel, log, chip_name_};
    spare_pin_ = std::make_unique<BenchPin>("(none)", &spare_context_);
    std::array<BenchPin*, 8> members{};
    // All eight places hold the same spare pin, so no member of the spare bus is null.
    members.fill(spare_pin_.get());
    spare_bus_ = std::make_unique<BenchBus>("(none)", members);
}

Property* BenchInstance::property(const char* name) {
    if (name == nullptr) return nullptr;
    for (Property& p : properties_) {
        if (p.name == name) {
            // Marked as soon as it is found, so a property whose value then fails to parse still
            // counts as read.
            p.read = true;
            return &p;
        }
    }
    return nullptr;
}

std::string BenchInstance::where(const Property& p) const {
    return scenario_file_ + ":" + signed_to_text(p.line) + ":" + signed_to_text(p.column);
}

double BenchInstance::read_real_property(const char* name, double default_value) {
    Property* p = property(name);
    if (p == nullptr) return default_value;
    double value = 0.0;
    if (!parse_real(p->value, value)) {
        problems_.push_back({true, where(*p) + ": property " + p->name + " needs a real number such as 1e6 or 3.6864MHz, found \"" + p->value + "\""});
        return default_value;
    }
    return value;
}

std::int32_t BenchInstance::read_bool_property(const char* name, std::int32_t default_value) {
    Property* p = property(name);
    if (p == nullptr) return default_value;
    const std::string& v = p->value;
    if (v == "true" || v == "yes" || v == "on") return 1;
    if (v == "false" || v == "no" || v == "off") return 0;
    std::int64_t number = 0;
    // Other integers pass through unchanged: 2 gives 2, not 1. The lower bound is written as a
    // difference because 2147483648 does not fit an int.
    if (parse_integer(v, number) && number >= -2147483647 - 1 && number <= 2147483647) {
        return static_cast<std::int32_t>(number);
    }
    problems_.push_back({true, where(*p) + ": property " + p->name + " needs 0, 1, true or false, found \"" + v + "\""});
    return default_value;
}

std::int32_t BenchInstance::read_int_property(const char* name, std::int32_t default_value) {
    Property* p = property(name);
    if (p == nullptr) return default_value;
    std::int64_t number = 0;
    // Accepted up to 32 bits, signed or not: 0xFFFFFFFF is the same bits as -1.
    if (parse_integer(p->value, number) && number >= -2147483647 - 1 && number <= 0xFFFFFFFFLL) {
        // Going through uint32_t keeps the low 32 bits for both signs: 0x80000000 becomes
        // -2147483648 and -5 stays -5.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
    }
    problems_.push_back({true, where(*p) + ": property " + p->name + " needs a 32-bit integer, found \"" + p->value + "\""});
    return default_value;
}

host::HostPin* BenchInstance::find_pin(const char* name, std::int32_t) {
    BenchPin* pin = name == nullptr ? nullptr : pins_->find_pin(name);
    if (pin != nullptr) return pin;
    // False marks a fault of the chip rather than of the scenario, which gives the run a different
    // exit status.
    problems_.push_back({false, "the chip asked for pin " + quoted(name) + ", which the MCP23016 part does not have"});
    return spare_pin_.get();
}

host::HostBus* BenchInstance::find_bus(const char* prefix, std::int32_t first_index, std::int32_t width,
                                       std::int32_t) {
    BenchBus* bus = prefix == nullptr ? nullptr : pins_->find_bus(prefix);
    // Only the whole bus is handed out; a request for pins 4 to 7, say, ends in the second message
    // below.
    if (bus != nullptr && first_index == 0 && width == 8) return bus;
    if (bus == nullptr) {
        problems_.push_back({false, "the chip asked for bus " + quoted(prefix) + ", which the MCP23016 part does not have"});
    } else {
        problems_.push_back({false, "the chip asked for bus " + quoted(prefix) + " from pin " +
                                        signed_to_text(first_index) + " with " + signed_to_text(width) +
                                        " pins; the part's bus has pins 0 to 7"});
    }
    return spare_bus_.get();
}

// The instance owns the popup, so a pointer handed out earlier must not be used after another
// call.
host::HostPopup* BenchInstance::create_popup(host::PopupDescriptor* descriptor) {
    if (descriptor == nullptr || descriptor->width < 1 || descriptor->height < 1 ||
        descriptor->width > max_popup_side || descriptor->height > max_popup_side) {
        problems_.push_back({false, "the chip asked for a popup of an impossible size"});
        // The model still gets an object to draw on; the recorded problem is what makes the
        // placing fail.
        popup_ = std::make_unique<PopupScreen>("", 1, 1);
        return popup_.get();
    }
    std::string caption = descriptor->caption == nullptr ? "" : descriptor->caption;
    // A chip creates one popup; a second request replaces the first.
    popup_ = std::make_unique<PopupScreen>(caption, descriptor->width, descriptor->height);
    return popup_.get();
}

void BenchInstance::log_message(std::int32_t kind, const char* format, va_list args) {
    std::string text = format_va(format, args);
    // Kind 84 is the chip's trace; any other kind is shown with its number.
    if (kind != 84) text = "(kind " + signed_to_text(kind) + ") " + text;
    log_->model_line(kernel_->now(), chip_name_, text);
}

}  // namespace bench
