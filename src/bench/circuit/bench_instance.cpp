/*
 * Answers a chip's setup requests from the scenario's properties and the part's pins, and gathers
 * what goes wrong in problems_ instead of stopping. A bad request still gets a usable answer: the
 * caller's default, a spare pin or bus, or a tiny popup. Property lookups also record which names
 * were asked for and which entries were read. The check for unread properties relies on both
 * records, so it must run after the chip has done its reading.
 */
#include "bench/circuit/bench_instance.h"

#include <algorithm>
#include <cstring>

#include "bench/output/text_format.h"
#include "bench/output/units.h"

namespace bench {

namespace {

// The largest popup the bench will lay out; a descriptor beyond it is a chip's mistake.
constexpr std::int32_t max_popup_side = 1000;

std::string quoted(const char* text) { return "\"" + std::string(text == nullptr ? "" : text) + "\""; }

// The number of single-character edits between a and b, for "did you mean".
std::size_t edit_distance(const std::string& a, const std::string& b) {
    // One row of the edit table is enough: before step i, row[j] holds the distance from the first
    // i - 1 characters of a to the first j of b. The diagonal variable saves the value that the
    // previous column overwrote. For "ab" and "b" the row goes from 0 1 to 1 1 and then 2 1, so
    // the distance is 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min(std::min(above + 1, row[j - 1] + 1), substitute);
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

BenchInstance::BenchInstance(std::string chip_name, std::string scenario_file,
                             std::vector<Property> properties, PartPins* pins, BenchLog* log,
                             EventKernel* kernel)
    : chip_name_(std::move(chip_name)), scenario_file_(std::move(scenario_file)),
      properties_(std::move(properties)), pins_(pins), log_(log), kernel_(kernel) {
    // The spare pin keeps a pointer to this context, so the context is filled in first. The name
    // comes from the member because the parameter has already been moved from.
    spare_context_ = PinContext{kernel, log, chip_name_};
    spare_pin_ = std::make_unique<BenchPin>("(none)", &spare_context_);
    std::array<BenchPin*, 8> members{};
    // All eight places of the spare bus share the one spare pin.
    members.fill(spare_pin_.get());
    spare_bus_ = std::make_unique<BenchBus>("(none)", members);
}


// Finds a property by exact name and marks it as read; null means the scenario does not give it.
// The name is noted once, even when nothing matches, because the hints for misspelt properties are
// drawn from these names. When a name is given twice, the first entry wins and the second stays
// unread.
Property* BenchInstance::property(const char* name) {
    if (name == nullptr) return nullptr;
    if (std::find(asked_.begin(), asked_.end(), name) == asked_.end()) asked_.emplace_back(name);
    for (Property& p : properties_) {
        if (p.name == name) {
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
    // A value that does not parse is reported with its place in the scenario, and the chip carries
    // on with its default. An absent property gives the default without a report.
    if (!parse_real(p->value, value)) {
        problems_.push_back({true, where(*p) + ": property " + p->name + " needs a real number such as 1e6 or 3.6864MHz, found \"" + shown(p->value) + "\""});
        return default_value;
    }
    return value;
}

std::int32_t BenchInstance::read_bool_property(const char* name, std::int32_t default_value) {
    Property* p = property(name);
    if (p == nullptr) return default_value;
    // The text must match exactly, so "true" or "01" is reported and gives the default.
    if (p->value == "0") return 0;
    if (p->value == "1") return 1;
    problems_.push_back({true, where(*p) + ": property " + p->name + " needs 0 (off) or 1 (on), found \"" + shown(p->value) + "\""});
    return default_value;
}

std::int32_t BenchInstance::read_int_property(const char* name, std::int32_t default_value) {
    Property* p = property(name);
    if (p == nullptr) return default_value;
    std::int64_t number = 0;
    // Accepted up to 32 bits, signed or not: 0xFFFFFFFF is the same bits as -1.
    if (parse_integer(p->value, number) && number >= -2147483647 - 1 && number <= 0xFFFFFFFFLL) {
        // Going through the unsigned type keeps the low 32 bits: 3000000000 comes out as
        // -1294967296.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
    }
    problems_.push_back({true, where(*p) + ": property " + p->name + " needs a 32-bit integer, found \"" + shown(p->value) + "\""});
    return default_value;
}

void BenchInstance::check_unread_properties() {
    std::string known;
    for (const std::string& name : asked_) known += (known.empty() ? "" : ", ") + name;
    for (const Property& p : properties_) {
        if (p.read) continue;
        std::string text = scenario_file_ + ":" + signed_to_text(p.line) + ":" + signed_to_text(p.name_column) +
                           ": expected a property of " + chip_name_ + " (" + (known.empty() ? "it reads none" : known) +
                           "), found " + p.name;
        const std::string* nearest = nullptr;
        // The comparison below is strict, so at most two edits count as near. On a tie the name
        // asked for first is kept.
        std::size_t nearest_distance = 3;  // more edits than this is another word
        for (const std::string& name : asked_) {
            const std::size_t distance = edit_distance(p.name, name);
            if (distance < nearest_distance) {
                nearest = &name;
                nearest_distance = distance;
            }
        }
        if (nearest != nullptr) {
            // A near name replaces the full list of known properties, so the message carries one
            // suggestion: "adress" is one edit from "address".
            text = scenario_file_ + ":" + signed_to_text(p.line) + ":" + signed_to_text(p.name_column) + ": expected a property of " +
                   chip_name_ + ", found " + p.name + " (did you mean " + *nearest + "?)";
        }
        problems_.push_back({true, text});
    }
}

// Never returns null: an unknown or null name is recorded as the chip's fault and gets the spare
// pin.
host::HostPin* BenchInstance::find_pin(const char* name, std::int32_t) {
    BenchPin* pin = name == nullptr ? nullptr : pins_->find_pin(name);
    if (pin != nullptr) return pin;
    problems_.push_back({false, "the chip asked for pin " + quoted(name) + ", which the MCP23016 part does not have"});
    return spare_pin_.get();
}

host::HostBus* BenchInstance::find_bus(const char* prefix, std::int32_t first_index, std::int32_t width,
                                       std::int32_t) {
    BenchBus* bus = prefix == nullptr ? nullptr : pins_->find_bus(prefix);
    // Only the whole bus can be handed out, from pin 0 and eight wide. A known prefix with another
    // range gets the spare bus and a message that tells the range apart from an unknown name.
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

host::HostPopup* BenchInstance::create_popup(host::PopupDescriptor* descriptor) {
    // The null test comes first, since the other tests read the descriptor. Sides from 1 to 1000
    // are accepted.
    if (descriptor == nullptr || descriptor->width < 1 || descriptor->height < 1 ||
        descriptor->width > max_popup_side || descriptor->height > max_popup_side) {
        problems_.push_back({false, "the chip asked for a popup of an impossible size"});
        popup_ = std::make_unique<PopupScreen>("", 1, 1);
        return popup_.get();
    }
    std::string caption = descriptor->caption == nullptr ? "" : descriptor->caption;
    // A chip creates one popup; a second request replaces the first.
    popup_ = std::make_unique<PopupScreen>(caption, descriptor->width, descriptor->height);
    // The instance keeps ownership, so the pointer is valid only until the next popup request or
    // the end of the instance.
    return popup_.get();
}

void BenchInstance::log_message(std::int32_t kind, const char* format, va_list args) {
    std::string text = format_va(format, args);
    // Kind 84 is the chip's trace; any other kind is shown with its number.
    if (kind != 84) text = "(kind " + signed_to_text(kind) + ") " + text;
    log_->model_line(kernel_->now(), chip_name_, text);
}

}  // namespace bench
