#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/output/bench_log.h"
#include "bench/circuit/model_library.h"
#include "bench/scenario/scenario.h"
#include "bench/scenario/scenario_runner.h"

namespace serve {

// What a board file may hold besides its chip lines: the steps that set the board up.
// Answers false with "file:line: ..." for the first other step.
bool check_board_steps(const bench::Scenario& board, std::string& error);

// The board behind the socket: the chips of a board file, placed and started, and every
// request of a client decoded, run on the board and answered. Knows nothing of sockets.
class ServedBoard {
public:
    struct Reply {
        std::vector<std::uint8_t> body;
        bool quit = false;                 // the client asked the server to stop
        bench::SimTime wait_until = -1;    // wall-clock mode: answer once time stands here
    };

    // wall_clock: a wait step answers when time has got there rather than moving time on.
    ServedBoard(bench::Scenario board, const bench::ModelLibrary& library, bench::BenchLog& log,
                bench::RunOptions options, bool wall_clock);

    bool open(int& status);
    // Decodes and runs one request body (its kind byte first); never fails on any bytes.
    Reply handle(const std::uint8_t* body, std::size_t size);
    void run_until(bench::SimTime time) { runner_.run_until(time); }
    bench::SimTime now() const { return runner_.kernel().now(); }
    // Writes the outputs as the end of a run does; the exit status.
    int close() { return runner_.close_served(); }
    // The first failed write of each output, 0 if none.
    int vcd_write_error() const { return runner_.vcd_write_error(); }
    int popup_write_error() const { return runner_.popup_write_error(); }

    // The longest wait a step may ask for.
    static constexpr bench::SimTime max_wait = 60000000000000;  // 60 s

private:
    Reply transfer(const std::uint8_t* body, std::size_t size);
    Reply step(const std::uint8_t* body, std::size_t size);

    bench::Scenario board_;
    bench::BenchLog& log_;
    bench::ScenarioRunner runner_;
    bool wall_clock_;
};

// A reply of the given status with text after it.
ServedBoard::Reply reply_with_text(std::uint8_t status, const std::string& text);

}  // namespace serve
