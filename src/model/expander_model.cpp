#include "model/expander_model.h"

#include "registers/register_table.h"

namespace mcp23016 {

ExpanderModel::ExpanderModel() noexcept {
    for (const RegisterEntry& entry : register_table) {
        regs[entry.index] = entry.reset;
    }
}

// The host asks these of every model; the chip has nothing to say to them.

std::int32_t ExpanderModel::probe(std::int32_t) { return 1; }

void ExpanderModel::on_notice(SimTime, std::int32_t) {}

std::int32_t ExpanderModel::on_query(SimTime, std::int32_t) { return 0; }

std::int32_t ExpanderModel::on_final_query(std::int32_t) { return 0; }

}  // namespace mcp23016
