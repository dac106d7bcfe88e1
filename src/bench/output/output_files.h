#pragma once

// The bench's outputs as files: every write checked, the first failure kept with its reason,
// and a way to tell that two names are one file.

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

namespace bench {

// Writes size bytes to file; answers 0, or the error number of a short write (EIO where the
// C library gave none).
int write_all(std::FILE* file, const char* data, std::size_t size);

// Flushes file and, unless it is standard output, closes it. Answers error if it is not 0,
// else the error of the flush or close, else 0 where every byte reached the file.
int finish_output(std::FILE* file, int error);

// "cannot write the waveform run.vcd: No space left on device"
std::string output_failure(const std::string& what, const std::string& name, int error);

// Whether both names lead to one file, however each is spelled: for files that exist, by
// device and inode (on Windows the volume and file index); for names of files not made yet,
// by their paths made absolute and plain.
bool same_file(const std::string& a, const std::string& b);

// Whether name is the file that standard output writes to, by device and inode (on Windows
// the volume and file index). A device (/dev/null, a terminal) is never, as opening it for
// writing empties nothing.
bool is_standard_output(const std::string& name);

// A file the bench writes: what it holds, as messages call it, its name ("" for none) and,
// once opened, the file; whether the bench made the file, and whether the run has begun
// writing it.
struct Output {
    const char* what;
    std::string name;
    std::FILE* file = nullptr;
    bool made = false;
    bool begun = false;
};

// A file the bench reads, as messages call it ("scenario", "M1's firmware", "model library"),
// and its name.
struct Input {
    std::string what;
    std::string name;
};

// Whether every named output may be written: none is an input, another output, nor the file
// that standard output, the log, goes to. Else false, and problem says which two are one
// file, ending with not_done ("nothing was run").
bool check_outputs(std::span<Output* const> outputs, std::span<const Input> inputs, const char* not_done,
                   std::string& problem);

// Opens every named output for writing without emptying it: a run that fails before it
// writes leaves a file that was there as it was. Outputs that wait for a reader as they are
// opened (FIFOs) come first, and a signal ends the bench at once while one waits, before any
// file is made. On an output that cannot be opened, none is left open or made, and problem
// says why.
bool open_outputs_kept(std::span<Output* const> outputs, std::string& problem);

// The run begins writing the output: a file opened kept is cut to what has been written to it
// since (nothing, or the header just written). Answers 0 or the error of the cut.
int begin_output(Output& output);

// Closes an output that the run never began, leaving it as it was; one that the bench made is
// removed again.
void abandon_output(Output& output);

// Opens every named output for writing. Opening empties a file, so none may be the input
// (input_kind names it in the message: "scenario", "board file"), another output, nor the
// file that standard output, the log, goes to. On a
// refusal, or an output that cannot be opened, none is left open and problem says why; a
// refusal's message ends with not_done ("nothing was run").
bool open_outputs(std::span<Output* const> outputs, const std::string& input, const char* input_kind,
                  const char* not_done, std::string& problem);
// The same for several inputs, none of which an output may be.
bool open_outputs(std::span<Output* const> outputs, std::span<const std::string> inputs, const char* input_kind,
                  const char* not_done, std::string& problem);

}  // namespace bench
