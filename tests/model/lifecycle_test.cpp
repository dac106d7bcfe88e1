/*
 * Follows a model from creation by the exported factory, through binding to a host, to its
 * release. The reset values come from construction and are compared against one shared table;
 * later operations must leave the registers alone unless a bus write changes them. Some tests use
 * a bare ExpanderModel with no host, while others use BoundModel, whose recording host shows
 * whether the model called out.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "host/entry_points.h"
#include "model/expander_model.h"
#include "support/recording_host.h"

// With C linkage the linker matches the name alone, so a change to the parameters of either
// function has to be repeated here by hand.
extern "C" host::ModelInterface* createdsimmodel(void*, void*);
extern "C" void deletedsimmodel(host::ModelInterface*);

namespace {

using mcp23016::ExpanderModel;
using testing_host::BoundModel;
using testing_host::RecordingHost;

// Indexed by register number: entries 6 and 7 are IODIR0 and IODIR1, whose set bits make every pin
// an input after reset.
const std::uint8_t reset_registers[12] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};

TEST(Lifecycle, FactoryMakesAModelHoldingTheResetState) {
    host::ModelInterface* created = createdsimmodel(nullptr, nullptr);
    ASSERT_NE(created, nullptr);
    // The cast is unchecked and relies on the factory making an ExpanderModel. The pointer is the
    // same object, so it must not be used after deletedsimmodel below.
    auto* model = static_cast<ExpanderModel*>(created);
    EXPECT_EQ(0, std::memcmp(model->regs, reset_registers, sizeof reset_registers));
    EXPECT_EQ(model->bus_condition, mcp23016::BusCondition::None);
    EXPECT_EQ(model->command, 0);
    EXPECT_EQ(model->pointer, 0);
    EXPECT_EQ(model->int_asserted, 0);
    EXPECT_EQ(model->tp_level, 0);
    EXPECT_EQ(model->tp_enabled, 0);
    EXPECT_EQ(model->command_seen, 0);
    EXPECT_EQ(model->pair_toggle, 0);
    EXPECT_EQ(model->change_pending[0] + model->change_pending[1], 0);
    EXPECT_EQ(model->change_reported[0] + model->change_reported[1], 0);
    EXPECT_EQ(model->drive_timing[0] | model->drive_timing[1] | model->drive_timing[2], 0);
    deletedsimmodel(created);
}

TEST(Lifecycle, TrivialOperationsAnswerTheSameWhateverTheirArguments) {
    ExpanderModel model;
    // The lowest value is written as a subtraction because 2147483648 does not fit an int literal.
    for (std::int32_t value : {0, 1, -1, 2147483647, -2147483647 - 1}) {
        EXPECT_EQ(model.probe(value), 1);
        // The LL suffix makes the product 64 bits wide; in 32 bits, 2147483647 * 1000 would
        // overflow.
        EXPECT_EQ(model.on_query(value * 1000LL, value), 0);
        EXPECT_EQ(model.on_final_query(value), 0);
        model.on_notice(value, value);
    }
    EXPECT_EQ(0, std::memcmp(model.regs, reset_registers, sizeof reset_registers));
}

TEST(Lifecycle, ReleasingNullDoesNothing) { deletedsimmodel(nullptr); }

TEST(Lifecycle, TwoModelsAreIndependent) {
    BoundModel first;
    BoundModel second;
    // Registers or host handles kept in static storage would show up in the second model or in its
    // call list.
    first.write(0, mcp23016::OLAT0, {0x5A});
    EXPECT_EQ(first.model.regs[mcp23016::OLAT0], 0x5A);
    EXPECT_EQ(second.model.regs[mcp23016::OLAT0], 0x00);
    EXPECT_TRUE(second.host.calls.empty());
}

TEST(Lifecycle, NoOperationBringsRegistersBackToReset) {
    BoundModel bound;
    // The two bytes fill the pair, IPOL0 and then IPOL1, both away from their reset value of 0, so
    // a reset by any operation below would be seen.
    bound.write(0, mcp23016::IPOL0, {0x12, 0x34});
    bound.model.on_step(1, 1);
    bound.model.on_step(2, 2);
    bound.model.on_run_event(2);
    bound.model.on_notice(3, 0);
    EXPECT_EQ(bound.model.regs[mcp23016::IPOL0], 0x12);
    EXPECT_EQ(bound.model.regs[mcp23016::IPOL1], 0x34);
}

// Operations that need host handles are harmless on a model that was never bound.
TEST(Lifecycle, OperationsBeforeBindingMakeNoHostCall) {
    // With no recording host to count calls, the evidence is that every operation returns and the
    // registers keep their reset values.
    ExpanderModel model;
    model.on_step(0, 1);
    model.on_step(0, 2);
    model.on_step(0, 0);
    model.on_callback(0, 1);
    model.on_run_event(2);
    model.on_run_event(4);
    EXPECT_EQ(0, std::memcmp(model.regs, reset_registers, sizeof reset_registers));
}

TEST(Lifecycle, UnknownCallbackIdsAndRunEventsMakeNoHostCall) {
    BoundModel bound({{"GENERATE_TPCLKOUT", 1}, {"TRACE", 2}});
    // Id 1 is left out because it is the clock edge. Id 4 belongs to the periodic sampling and
    // does nothing when it comes through on_callback.
    for (std::int32_t id : {0, 2, 3, 4, -1}) {
        bound.model.on_callback(1000, id);
    }
    // Modes 2 and 4 are left out because they print the popup.
    for (std::int32_t mode : {0, 1, 3, 5, -1}) {
        bound.model.on_run_event(mode);
    }
    EXPECT_TRUE(bound.host.calls.empty());
    EXPECT_EQ(bound.model.tp_level, 0);
}

}  // namespace
