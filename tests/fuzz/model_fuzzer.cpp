// Coverage-guided fuzzing of the chip: every input is a run of host events (see
// event_player.h) played against a fresh chip, with the chip's state and every host call
// checked after each event.
#include <cstddef>
#include <cstdint>

#include "event_player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checking::EventPlayer player(data, size);
    player.play();
    return 0;
}
