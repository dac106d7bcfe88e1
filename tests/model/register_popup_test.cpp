/*
 * Checks the register popup, which is printed on run events 2 and 4 and on no bus access. One
 * print call carries a fixed format text and 36 values: twelve registers in index order, each
 * given three times for its decimal, hexadecimal and binary fields. The values are taken from the
 * registers at the moment of the event, so a later write shows after the next event. Printing must
 * also leave the model's change detection untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_host.h"

namespace {

using namespace mcp23016;
using testing_host::BoundModel;

// The popup layout as the chip's display wants it, copied here independently of the model.
const std::string expected_layout =
    "{F=BLUE}{0,0}PORTS:{F=RED}{1, 5}GP0:    {F=BLUE}{1, 13}%d  {1, 17}$%02X {1, 21}%%%08b{F=RE"
    "D}{2, 5}GP1:    {F=BLUE}{2, 13}%d  {2, 17}$%02X {2, 21}%%%08b{F=RED}{3, 3}OLAT0:  {F=BLUE}"
    "{3, 13}%d  {3, 17}$%02X {3, 21}%%%08b{F=RED}{4, 3}OLAT1:  {F=BLUE}{4, 13}%d  {4, 17}$%02X "
    "{4, 21}%%%08b{F=BLUE}{6,0}REGISTERS:{F=RED}{7, 3}IPOL0:  {F=BLUE}{7, 13}%d  {7, 17}$%02X {"
    "7, 21}%%%08b{F=RED}{8, 3}IPOL1:  {F=BLUE}{8, 13}%d  {8, 17}$%02X {8, 21}%%%08b{F=RED}{9, 2"
    "}IODIR0: {F=BLUE}{9, 13}%d  {9, 17}$%02X {9, 21}%%%08b{F=RED}{10,2}IODIR1: {F=BLUE}{10,13}"
    "%d  {10,17}$%02X {10,21}%%%08b{F=RED}{11,1}INTCAP0:{F=BLUE}{11,13}%d  {11,17}$%02X {11,21}"
    "%%%08b{F=RED}{12,1}INTCAP1:{F=BLUE}{12,13}%d  {12,17}$%02X {12,21}%%%08b{F=RED}{13,2}IOCON"
    "0: {F=BLUE}{13,13}%d  {13,17}$%02X {13,21}%%xxxxxxx%01b{F=RED}{14,2}IOCON1: {F=BLUE}{14,13"
    "}%d  {14,17}$%02X {14,21}%%xxxxxxx%01b";

// For example, {1, 2} becomes 1, 1, 1, 2, 2, 2.
std::vector<int> thrice(const std::vector<int>& registers) {
    std::vector<int> values;
    for (int value : registers) {
        values.insert(values.end(), {value, value, value});
    }
    return values;
}

TEST(RegisterPopup, PrintsTheLayoutWithEachRegisterThreeTimesInIndexOrder) {
    // Guards the copy above: a character lost where the literal is split fails here, before the
    // longer comparison.
    ASSERT_EQ(expected_layout.size(), 848u);
    BoundModel bound;
    for (std::uint8_t index = 0; index < register_count; ++index) {
        // Every register gets a different value, 240 to 251, so two registers in swapped places
        // would be noticed. The last two are passed as whole bytes even though their binary field
        // is %01b.
        bound.model.regs[index] = static_cast<std::uint8_t>(0xF0 + index);
    }
    bound.model.on_run_event(2);
    EXPECT_EQ(bound.host.calls, std::vector<std::string>{"print popup 36"});
    EXPECT_EQ(bound.host.popup_window.last_format, expected_layout);
    EXPECT_EQ(bound.host.popup_window.last_values,
              thrice({240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251}));
}

TEST(RegisterPopup, ResetValuesAndRefreshesWithoutChangeAreIdentical) {
    BoundModel bound;
    bound.model.on_run_event(2);
    // Taken as a copy, because the next event overwrites last_values.
    const auto first = bound.host.popup_window.last_values;
    bound.model.on_run_event(4);
    // The second event prints again even though no register changed.
    EXPECT_EQ(bound.host.calls.size(), 2u);
    EXPECT_EQ(bound.host.popup_window.last_values, first);
    EXPECT_EQ(first, thrice({0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0}));
}

TEST(RegisterPopup, ShowsRegistersAsOfTheLastRefreshOnly) {
    BoundModel bound;
    bound.model.on_run_event(2);
    bound.host.clear();
    bound.write(0, OLAT0, {0x5A});
    EXPECT_EQ(bound.host.calls_starting("print").size(), 0u);
    // OLAT0 is register 2 and each register takes three values, so its first one is at 2 * 3 = 6.
    EXPECT_EQ(bound.host.popup_window.last_values[6], 0);
    bound.model.on_run_event(4);
    EXPECT_EQ(bound.host.popup_window.last_values[6], 0x5A);
}

// Unlike a bus read of GP0, showing it moves no reference and acknowledges no change: the
// next sampling event still finds the change, pending and already reported.
TEST(RegisterPopup, ReadingForThePopupAcknowledgesNothing) {
    BoundModel bound({{"TRACE_INTR", 2}});
    bound.model.on_step(0, 1);
    // The pins move away from the 0 seen at the start, giving the sampling event at 2000 a change
    // to find and log once.
    bound.host.bus("GP0.").value = 0x33;
    bound.model.on_step(1000, 0);
    bound.host.fire_periodic(0, 2000);
    ASSERT_EQ(bound.host.log_lines.size(), 1u);
    bound.model.on_run_event(2);
    bound.host.clear();
    bound.host.fire_periodic(0, 3000);
    // State 13 on $INT$ means the change is still there; without one the state would be 2. As this
    // is the whole call list, the change was also not logged a second time.
    EXPECT_EQ(bound.host.calls, std::vector<std::string>{"set_state $INT$ 3000 0 0 13"});
    EXPECT_EQ(bound.model.change_pending[0], 1);
}

TEST(RegisterPopup, HostWithoutAPopupIsSkipped) {
    testing_host::RecordingHost host;
    // Set before bind_to_host, which is why the host and model are put together by hand here
    // rather than with BoundModel, which comes already bound.
    host.gives_popup = false;
    ExpanderModel model;
    model.bind_to_host(&host, &host);
    // Drops whatever binding recorded, so the final check covers the two run events alone.
    host.clear();
    model.on_run_event(2);
    model.on_run_event(4);
    EXPECT_TRUE(host.calls.empty());
}

}  // namespace
