#pragma once

#include <string>

#include "bench/board/board.h"
#include "bench/scenario/scenario.h"

namespace bench {

// The condition of a "wait until" step on a board: what the scenario player and a served
// board's ctl both wait for.

// The pin of a wait on a level: a chip's, or an MCU's.
BenchPin& until_pin(Board& board, const Step& step);
// Whether the condition holds now, and what the step sees ("low", "0x5A").
bool condition_holds(Board& board, const Step& step, std::string& seen);
// The condition as the log shows it: "INT low within 20 ms".
std::string condition_text(Board& board, const Step& step);

}  // namespace bench
