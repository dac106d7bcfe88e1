#pragma once

#include "support/part_host.h"

namespace testing_host {

// A part host that only answers and counts (`calls`): the cheapest host a model can be given,
// so that what a benchmark measures beyond these calls is the model's own work. Its
// operations live in part_host.cpp, out of sight of the benchmark loops, so that neither the
// model nor a floor loop can have its host calls inlined away.
class CountingHost final : public PartHost {};

}  // namespace testing_host
