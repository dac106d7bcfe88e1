#pragma once

// The served board of the socket's fuzz targets: the chips of a board file's text, the
// model linked in rather than loaded, the log and the waveform into /dev/null, opened.

#include <cstdio>

#include "bench/circuit/model_library.h"
#include "bench/output/bench_log.h"
#include "bench/scenario/scenario.h"
#include "fuzz_check.h"
#include "serve/served_board.h"

extern "C" host::ModelInterface* createdsimmodel(void*, void*);
extern "C" void deletedsimmodel(host::ModelInterface*);

namespace fuzz {

struct ServedFuzzBoard {
    ServedFuzzBoard(const char* target, const char* board_text)
        : log(null_sink(target), false, false),
          served(parse_board(target, board_text), library, log, outputs(target), false) {
        int status = 0;
        check(served.open(status), target, "the fuzz board would not open", status);
    }

    const bench::ModelLibrary library{nullptr, createdsimmodel, deletedsimmodel};
    bench::BenchLog log;
    serve::ServedBoard served;

private:
    static std::FILE* null_sink(const char* target) {
        static std::FILE* const sink = std::fopen("/dev/null", "wb");
        check(sink != nullptr, target, "cannot open /dev/null");
        return sink;
    }
    static bench::Scenario parse_board(const char* target, const char* text) {
        bench::Scenario board;
        bench::ParseError error;
        check(bench::parse_scenario(text, "board.scn", board, error), target, "the fuzz board does not parse");
        return board;
    }
    static bench::BoardOptions outputs(const char* target) {
        bench::BoardOptions options;
        options.vcd = null_sink(target);
        return options;
    }
};

}  // namespace fuzz
