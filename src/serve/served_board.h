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

namespace serve {

// What a board file may hold besides its chip lines: the steps that set the board up.
// Answers false with "file:line: ..." for the first other step.
bool check_board_steps(const bench::Scenario& board, std::string& error);

// The board behind the socket: the chips of a board file, placed and started, and every
// request of a client decoded, run on the board and answered. Knows nothing of sockets.
class ServedBoard final : public bench::EventTarget, public bench::I2cDone {
public:
    struct Reply {
        std::vector<std::uint8_t> body;
        bool quit = false;                 // the client asked the server to stop
        bench::SimTime wait_until = -1;    // wall-clock mode: answer once time stands here
    };

    // wall_clock: a wait step answers when time has got there rather than moving time on.
    ServedBoard(bench::Scenario board, const bench::ModelLibrary& library, bench::BenchLog& log,
                bench::BoardOptions options, bool wall_clock);
    ServedBoard(const ServedBoard&) = delete;
    ServedBoard& operator=(const ServedBoard&) = delete;

    // Places and starts the chips and runs the board file's own steps at time 0.
    bool open(int& status);
    // Decodes and runs one request body (its kind byte first); never fails on any bytes.
    Reply handle(const std::uint8_t* body, std::size_t size);
    void run_until(bench::SimTime time) { board_.run_until(time); }
    bench::SimTime now() const { return board_.now(); }
    bool wall_clock() const { return wall_clock_; }
    // The board itself, for those that show it (serve's page).
    bench::Board& board() { return board_; }
    // Writes the outputs as the end of a run does; the exit status.
    int close();
    // The first failed write of each output, 0 if none.
    int vcd_write_error() const { return board_.vcd_write_error(); }
    int popup_write_error() const { return board_.popup_write_error(); }

    // The start at time 0: the board file's steps, then the chips.
    void fire(bench::SimTime time, std::int64_t arg) override;
    // A client's transaction has ended: what it found into the log.
    void i2c_done(bench::I2cTransaction& transaction, bench::SimTime time) override;

    // The longest wait a step may ask for.
    static constexpr bench::SimTime max_wait = 60000000000000;  // 60 s

private:
    Reply transfer(const std::uint8_t* body, std::size_t size);
    Reply step(const std::uint8_t* body, std::size_t size);
    // Runs a client's step (set, expect, popup, note, wait); false when an expectation failed.
    bool run_step(const bench::Step& step);

    bench::Scenario file_;
    bench::BenchLog& log_;
    bench::Board board_;
    bench::BoardSteps steps_;
    bool wall_clock_;
};

// A reply of the given status with text after it.
ServedBoard::Reply reply_with_text(std::uint8_t status, const std::string& text);

}  // namespace serve
