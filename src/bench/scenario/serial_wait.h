#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bench/board/board.h"
#include "bench/scenario/board_steps.h"
#include "bench/scenario/scenario.h"
#include "bench/scenario/sequence_driver.h"

namespace bench {

// The "wait serial" that holds the sequence up: a copy of its step, when it began, its
// timeout, and the MCU's serial lines as they come; over at once if the line came already,
// else when a line of that MCU contains the text or the time is up; and its check. The
// sequence goes on through the driver, behind the events of the instant the wait ends in.
class SerialWait final : public EventTarget, public SerialListener {
public:
    SerialWait(Board& board, BoardSteps& steps, SequenceDriver& driver);

    // Always false: the sequence goes on through the driver.
    bool start(const Step& step, SimTime time);

    void fire(SimTime time, std::int64_t arg) override;
    void serial_line(std::size_t mcu, const std::string& text, SimTime time) override;

private:
    void over(SimTime time, bool found);

    Board& board_;
    BoardSteps& steps_;
    SequenceDriver& driver_;
    Step step_;
    bool waiting_ = false;
    SimTime started_ = 0;
    std::int64_t number_ = 0;  // the wait's timeout carries it: tells a stale one from the live one
};

}  // namespace bench
