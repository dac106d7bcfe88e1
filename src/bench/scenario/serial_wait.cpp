/*
 * Holds the sequence until an MCU sends a line with the step's text or the time runs out. Both
 * ends meet in over, which checks the step and lets the driver go on.
 */
#include "bench/scenario/serial_wait.h"

#include "bench/output/units.h"

namespace bench {

SerialWait::SerialWait(Board& board, BoardSteps& steps, SequenceDriver& driver)
    : board_(board), steps_(steps), driver_(driver) {}

bool SerialWait::start(const Step& step, SimTime time) {
    step_ = step;
    started_ = time;
    if (board_.take_serial_line(static_cast<std::size_t>(step.mcu), step.text, true)) {
        over(time, true);
        return false;
    }
    waiting_ = true;
    board_.answer_begins();
    // Timeouts stay queued after a line has ended their wait; if wait 2 is running when wait 1's
    // timeout fires, 1 differs from number_ and nothing happens.
    ++number_;
    const SimTime until = time_after(time, step.time);
    board_.set_progress_goal(until);
    board_.kernel().schedule(until, this, number_);
    return false;
}

void SerialWait::fire(SimTime time, std::int64_t arg) {
    if (waiting_ && arg == number_) over(time, false);
}

void SerialWait::serial_line(std::size_t mcu, const std::string&, SimTime time) {
    if (!waiting_ || step_.mcu != static_cast<int>(mcu)) return;
    if (board_.take_serial_line(mcu, step_.text, true)) over(time, true);
}

void SerialWait::over(SimTime time, bool found) {
    // A line already there at start ends the wait before answer_begins, so there is nothing to
    // end.
    if (waiting_) board_.answer_ends();
    waiting_ = false;
    steps_.check(step_, started_, time, found,
                 "a serial line of " + board_.mcu(static_cast<std::size_t>(step_.mcu)).name() + " containing \"" + step_.text +
                     "\" within " + time_text(step_.time),
                 "none by " + time_text(time));
    driver_.go_on_after_queued(time);
}

}  // namespace bench
