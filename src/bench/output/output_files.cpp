/*
 * Checks, opens, writes and closes the files a run produces, with failures passed around as errno
 * numbers where 0 means success. There are two ways to open: open_outputs checks the names and
 * empties the files at once, while open_outputs_kept leaves old contents in place until
 * begin_output cuts them off. The second way makes no check of the names itself. abandon_output
 * undoes an opening that came to nothing, guided by the made and begun marks in each Output.
 */
#include "bench/output/output_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "bench/output/interrupt.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bench {

namespace {

// A failed call may leave errno at 0, which the callers would take for success.
int error_or_io(int error) { return error != 0 ? error : EIO; }

// Names of files that are not there yet: one file when both come out alike once made
// absolute, their links resolved as far as they exist and "." and ".." taken out.
bool same_new_file(const std::string& a, const std::string& b) {
    std::error_code error;
    const std::filesystem::path first = std::filesystem::weakly_canonical(a, error);
    if (error) return false;
    const std::filesystem::path second = std::filesystem::weakly_canonical(b, error);
    return !error && first == second;
}

}  // namespace

int write_all(std::FILE* file, const char* data, std::size_t size) {
    if (size == 0) return 0;
    // Cleared first, so that a number left by some earlier call is not reported as this one's.
    errno = 0;
    // A line-buffered stream takes the whole line and reports its failed flush only in ferror.
    if (std::fwrite(data, 1, size, file) == size && std::ferror(file) == 0) return 0;
    return error_or_io(errno);
}

// Goes through all its steps even after an error, so the file is closed in any case; the first
// error, beginning with the one passed in, is the one returned.
int finish_output(std::FILE* file, int error) {
    errno = 0;
    if (std::fflush(file) != 0 && error == 0) error = error_or_io(errno);
    // Catches a write that failed earlier without being passed on; its errno is long gone, hence
    // EIO.
    if (std::ferror(file) != 0 && error == 0) error = EIO;
    // Standard output is flushed but left open, since it is not this code's to close.
    if (file != stdout) {
        errno = 0;
        if (std::fclose(file) != 0 && error == 0) error = error_or_io(errno);
    }
    return error;
}

std::string output_failure(const std::string& what, const std::string& name, int error) {
    return "cannot write the " + what + " " + name + ": " + std::strerror(error);
}

#ifdef _WIN32

namespace {

bool identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 is enough to ask for the file's identity, the share flags let others keep it open,
    // and without the backup flag a directory could not be opened.
    HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return ok;
}

bool same_identity(const BY_HANDLE_FILE_INFORMATION& first, const BY_HANDLE_FILE_INFORMATION& second) {
    // An index is unique only within its volume, so the serial number has to match as well.
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    // A file that is not there has no identity; the names are compared instead.
    if (!identity(a, first) || !identity(b, second)) return same_new_file(a, b);
    return same_identity(first, second);
}

bool is_standard_output(const std::string& name) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // Only a file on disk can be the same as a named one; a console or a pipe gives false.
    if (out == INVALID_HANDLE_VALUE || out == nullptr || GetFileType(out) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    if (GetFileInformationByHandle(out, &first) == 0 || !identity(name, second)) return false;
    return same_identity(first, second);
}

#else

bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    // stat follows links, so a hard or symbolic link to a file counts as that file. If either is
    // missing, the names are compared.
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return same_new_file(a, b);
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool is_standard_output(const std::string& name) {
    struct stat out {};
    struct stat file {};
    // A character device, such as a terminal or /dev/null, is let through even when the name leads
    // to the same one.
    if (fstat(STDOUT_FILENO, &out) != 0 || S_ISCHR(out.st_mode) || stat(name.c_str(), &file) != 0) return false;
    return out.st_dev == file.st_dev && out.st_ino == file.st_ino;
}

#endif

// Has to run before a file is opened, because "wb" would already have emptied an input named by
// mistake. Outputs with an empty name are not in use and are passed over; the first clash found
// ends the check.
bool check_outputs(std::span<Output* const> outputs, std::span<const Input> inputs, const char* not_done,
                   std::string& problem) {
    for (const Output* output : outputs) {
        if (output->name.empty()) continue;
        for (const Input& input : inputs) {
            if (!same_file(output->name, input.name)) continue;
            problem = "the " + std::string(output->what) + " file " + output->name + " is the " + input.what + " " +
                      input.name + " itself; " + not_done;
            return false;
        }
        if (is_standard_output(output->name)) {
            problem = "the " + std::string(output->what) + " file " + output->name +
                      " is standard output, where the log goes; " + not_done;
            return false;
        }
        for (const Output* other : outputs) {
            if (other != output && !other->name.empty() && same_file(output->name, other->name)) {
                problem = "the " + std::string(output->what) + " and the " + other->what + " are one file, " +
                          output->name + "; " + not_done;
                return false;
            }
        }
    }
    return true;
}

bool open_outputs(std::span<Output* const> outputs, const std::string& input, const char* input_kind,
                  const char* not_done, std::string& problem) {
    // Views the one string as a span of length 1, without a copy.
    return open_outputs(outputs, std::span<const std::string>(&input, 1), input_kind, not_done, problem);
}

bool open_outputs(std::span<Output* const> outputs, std::span<const std::string> inputs, const char* input_kind,
                  const char* not_done, std::string& problem) {
    std::vector<Input> named;
    for (const std::string& input : inputs) named.push_back(Input{input_kind, input});
    if (!check_outputs(outputs, named, not_done, problem)) return false;
    for (Output* output : outputs) {
        if (output->name.empty()) continue;
        errno = 0;
        // Binary mode, so that Windows does not turn '\n' into two bytes.
        output->file = std::fopen(output->name.c_str(), "wb");
        if (output->file == nullptr) {
            problem = output_failure(output->what, output->name, error_or_io(errno));
            // Closes those opened before this one and clears their pointers, so the caller has
            // none left to close. They have been emptied by then and stay so.
            for (Output* opened : outputs) {
                if (opened->file != nullptr) std::fclose(opened->file);
                opened->file = nullptr;
            }
            return false;
        }
        // The opening has emptied the file, so there is no old content left to spare.
        output->begun = true;
    }
    return true;
}

namespace {

bool is_fifo(const std::string& name) {
    std::error_code error;
    return std::filesystem::status(name, error).type() == std::filesystem::file_type::fifo;
}

// Opens name for writing, made if it is not there, without emptying it.
std::FILE* open_without_emptying(const std::string& name, bool& made) {
    std::error_code error;
    // Asked before the opening, because O_CREAT does not tell whether the file was there.
    const bool existed = std::filesystem::exists(name, error);
#ifdef _WIN32
    const int fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    // Without O_TRUNC the old contents survive the opening.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
#endif
    if (fd < 0) return nullptr;
    made = !existed;
#ifdef _WIN32
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
#else
    std::FILE* file = fdopen(fd, "wb");
    // On failure the descriptor still belongs to this function; on success the stream owns it and
    // closes it.
    if (file == nullptr) ::close(fd);
#endif
    return file;
}

}  // namespace

bool open_outputs_kept(std::span<Output* const> outputs, std::string& problem) {
    std::vector<Output*> order;
    for (Output* output : outputs) {
        // FIFOs go first, since opening one waits for its reader. A signal that ends the program
        // during that wait then finds no regular file newly made and left behind.
        if (!output->name.empty() && is_fifo(output->name)) order.push_back(output);
    }
    for (Output* output : outputs) {
        if (!output->name.empty() && !is_fifo(output->name)) order.push_back(output);
    }
    for (Output* output : order) {
        {
            // Lives only inside these braces: once the opening returns, a first signal sets the
            // flag again instead of ending the program.
            const EndAtOnce waiting(" while the " + std::string(output->what) + " " + output->name +
                                    " waited for its reader; nothing was run");
            errno = 0;
            output->file = open_without_emptying(output->name, output->made);
        }
        if (output->file == nullptr) {
            problem = output_failure(output->what, output->name, error_or_io(errno));
            // Covers all outputs, those not yet opened included; files made by this call are
            // removed again.
            for (Output* opened : outputs) abandon_output(*opened);
            return false;
        }
    }
    return true;
}

int begin_output(Output& output) {
    // Marked before anything can fail: from here on abandon_output leaves the file in place.
    output.begun = true;
    std::error_code status_error;
    // A FIFO or a device has no old contents to cut off.
    if (output.file == nullptr || !std::filesystem::is_regular_file(output.name, status_error)) return 0;
    errno = 0;
    // Buffered bytes must reach the file before its length is set.
    if (std::fflush(output.file) != 0) return error_or_io(errno);
#ifdef _WIN32
    // The 64-bit calls are needed because long has 32 bits on Windows and would not hold a
    // position past 2 GB.
    const long long written = _ftelli64(output.file);
    if (written < 0 || _chsize_s(_fileno(output.file), written) != 0) return error_or_io(errno);
#else
    const off_t written = ftello(output.file);
    // Cuts at the current position. With nothing written that is 0 and the file becomes empty;
    // with 120 bytes written over an old file of 500, the 380 old bytes after them go.
    if (written < 0 || ftruncate(fileno(output.file), written) != 0) return error_or_io(errno);
#endif
    return 0;
}

// Closes before removing, as Windows does not delete a file that is held open this way. Only a
// file that the opening made and that was not begun is removed. Clearing file and made lets a
// second call do nothing.
void abandon_output(Output& output) {
    if (output.file != nullptr) std::fclose(output.file);
    output.file = nullptr;
    if (output.made && !output.begun) {
        std::error_code error;
        std::filesystem::remove(output.name, error);
    }
    output.made = false;
}

}  // namespace bench
