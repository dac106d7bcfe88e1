#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_host.h"

namespace {

using namespace mcp23016;
using testing_host::RecordingHost;

// A button on GP0.2 through the model alone: the host settles the ports, starts the chip,
// the button is pressed, sampling raises INT, the firmware reads INTCAP0, the button is let
// go, and the next sample releases INT.
TEST(Story, ButtonRaisesIntAndTheCaptureReadAcknowledgesIt) {
    RecordingHost host;
    host.set_int_property("TRACE_INTR", 2);
    ExpanderModel model;
    model.bind_to_host(&host, &host);

    host.bus("GP0.").value = 0xFF;  // pulled up
    host.bus("GP1.").value = 0xFF;
    model.on_step(0, 2);
    model.on_step(0, 1);
    ASSERT_EQ(host.periodic.size(), 1u);
    const host::SimTime period = host.periodic[0].period;
    EXPECT_EQ(period, 16000000000);

    host.bus("GP0.").value = 0xFB;  // pressed: GP0.2 low
    model.on_step(3000000000, 0);
    host.clear();
    host.fire_periodic(0, period);
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{
                  "log_message 84 [MCP23016 INTR] Port GP0 is changed. An interrupt is captured",
                  "set_state $INT$ 16000000000 0 0 13"}));

    // S, command INTCAP0, SR, one byte read, P.
    host.clear();
    host.change("S", 17000000000, true);
    host.bus("DI").value = INTCAP0;
    host.change("DI_S", 17000100000, true);
    host.change("DI_S", 17000200000, false);
    host.change("SR", 17000300000, true);
    host.change("DO_S", 17000400000, true);
    host.change("DO_S", 17000500000, false);
    host.change("P", 17000600000, true);
    EXPECT_EQ(host.calls_starting("drive_value"),
              std::vector<std::string>{"drive_value DO 17000400000 251"});
    EXPECT_EQ(host.calls_starting("set_state HOLD").size(), 4u);
    EXPECT_EQ(model.change_pending[0] + model.change_reported[0], 0);

    host.bus("GP0.").value = 0xFF;  // released
    model.on_step(20000000000, 0);
    host.clear();
    host.fire_periodic(0, 2 * period);
    EXPECT_EQ(host.calls, std::vector<std::string>{"set_state $INT$ 32000000000 0 0 2"});

    // Acknowledged, so the next press is reported afresh.
    host.bus("GP0.").value = 0xFB;
    model.on_step(40000000000, 0);
    host.clear();
    host.fire_periodic(0, 3 * period);
    EXPECT_EQ(host.log_lines,
              std::vector<std::string>{"[MCP23016 INTR] Port GP0 is changed. An interrupt is captured"});
}

}  // namespace
