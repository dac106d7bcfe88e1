#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/board/board.h"
#include "bench/bus/i2c_master.h"
#include "bench/circuit/model_library.h"
#include "bench/output/bench_log.h"
#include "bench/scenario/board_steps.h"
#include "bench/scenario/scenario.h"
#include "serve/log_followers.h"
#include "serve/serial_tail.h"
#include "serve/served_waits.h"

namespace serve {

// What a board file may hold besides its chip lines: the steps that set the board up.
// Answers false with "file:line: ..." for the first other step.
bool check_board_steps(const bench::Scenario& board, std::string& error);

// The board behind the socket: the chips of a board file, placed and started, and every
// request of a client decoded, run on the board and answered. Knows nothing of sockets.
class ServedBoard final : public bench::EventTarget, public bench::I2cDone, public bench::SerialListener {
public:
    struct Reply {
        std::vector<std::uint8_t> body;
        bool quit = false;                 // the client asked the server to stop
        bench::SimTime wait_until = -1;    // wall-clock mode: answer once time stands here
        std::uint64_t wait = 0;            // ... or once this wait (ServedWaits) is over
        bool follow = false;               // the client follows the log from now on
    };

    // wall_clock: a wait step answers when time has got there rather than moving time on.
    ServedBoard(bench::Scenario board, const bench::ModelLibrary& library, bench::BenchLog& log,
                bench::BoardOptions options, bool wall_clock);
    ~ServedBoard();
    ServedBoard(const ServedBoard&) = delete;
    ServedBoard& operator=(const ServedBoard&) = delete;

    // Places and starts the chips and runs the board file's own steps at time 0.
    bool open(int& status);
    // Decodes and runs one request body (its kind byte first); never fails on any bytes.
    Reply handle(const std::uint8_t* body, std::size_t size);
    void run_until(bench::SimTime time) { board_.run_until(time); }
    // Wall-clock mode: runs the board up to time. Firmware may take longer to simulate than
    // the clock takes: then the board goes as far as it gets in catch_up_work_ms of the
    // clock and stays behind, so that requests are still answered between the stretches.
    void catch_up(bench::SimTime time);
    bench::SimTime now() const { return board_.now(); }
    // Wall-clock mode: whether a held reply is to go out now that the clock stands at wall,
    // with the board brought up to its time and the reply made where a wait decides it.
    bool reply_due(Reply& held, bench::SimTime wall);
    // A held reply whose client has gone.
    void forget(const Reply& held);
    // Wall-clock mode: how often the board is brought up to the clock while no request
    // comes; often where firmware runs or a wait looks for a condition, so that the log and
    // the waits follow them as they come.
    std::int64_t catch_up_period_ns() const;
    // Whether the board has stopped (a firmware's crash): the server stops too.
    bool stopped() const { return !board_.stop_text().empty() || board_.stuck(); }
    LogFollowers& followers() { return followers_; }
    bool wall_clock() const { return wall_clock_; }
    // The board itself, its MCUs and wires, and their last serial lines, for those that show
    // it (serve's page).
    bench::Board& board() { return board_; }
    const std::vector<bench::McuLine>& mcu_lines() const { return file_.mcus; }
    const std::vector<bench::WireLine>& wire_lines() const { return file_.wires; }
    const SerialTail& serial_tail() const { return serial_tail_; }
    // Writes the outputs as the end of a run does; the exit status.
    int close();
    // The first failed write of each output, 0 if none.
    int vcd_write_error() const { return board_.vcd_write_error(); }
    int popup_write_error() const { return board_.popup_write_error(); }
    int bus_trace_write_error() const { return board_.bus_trace_write_error(); }

    // The start at time 0: the board file's steps, then the chips.
    void fire(bench::SimTime time, std::int64_t arg) override;
    // A client's transaction has ended: what it found into the log.
    void i2c_done(bench::I2cTransaction& transaction, bench::SimTime time) override;
    // An MCU's serial line: kept for the page, and looked for by the waits.
    void serial_line(std::size_t mcu, const std::string& text, bench::SimTime time) override;

    // The longest wait a step may ask for.
    static constexpr bench::SimTime max_wait = 60 * host::ps_per_s;
    // How long a client's transaction waits for an MCU's to end, as long as a driver's
    // transfer waits for its reply.
    static constexpr bench::SimTime longest_bus_wait = host::ps_per_s;
    // The longest stretch of the clock that one catch_up works for, and the board's time it
    // runs between two looks at the clock.
    static constexpr int catch_up_work_ms = 20;
    static constexpr bench::SimTime catch_up_slice = host::ps_per_ms;

private:
    Reply transfer(const std::uint8_t* body, std::size_t size);
    Reply step(const std::uint8_t* body, std::size_t size);
    // Runs a client's step (set, expect, popup, note, wait, serial); false when an
    // expectation failed.
    bool run_step(const bench::Step& step);
    // wait serial and wait until: at once in stepped time, else a held reply.
    Reply conditional_wait(const bench::Step& step);
    // As another master on the bus does: waits until no MCU's transaction holds it; false
    // when one still does after longest_bus_wait.
    bool wait_for_free_bus(std::string& holder);

    bench::Scenario file_;
    bench::BenchLog& log_;
    bench::Board board_;
    bench::BoardSteps steps_;
    ServedWaits waits_;
    SerialTail serial_tail_;
    LogFollowers followers_;
    bool wall_clock_;
    bool behind_ = false;  // the last catch_up did not reach its time
};

// What a step logged, as its reply carries it: whole when it fits in max_step_log bytes, else
// its last lines after one that says how many more the server's log holds (a long wait on a
// board whose firmware logs a lot).
constexpr std::size_t max_step_log = 8000;
std::string step_log(const std::string& logged);

// A reply of the given status with text after it.
ServedBoard::Reply reply_with_text(std::uint8_t status, const std::string& text);

}  // namespace serve
