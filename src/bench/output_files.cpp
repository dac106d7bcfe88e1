/*
 * Writes output through C streams and reports failures as errno values, with 0 for success, which
 * output_failure turns into a message. finish_output takes an error found earlier, such as one
 * from write_all, and lets no later error replace it. same_file asks the system whether two paths
 * lead to one existing file, with one version for each platform.
 */
#include "bench/output_files.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace bench {

namespace {

// A failed stream call may leave errno at 0, which would read as success, so EIO stands in.
int error_or_io(int error) { return error != 0 ? error : EIO; }

}  // namespace

int write_all(std::FILE* file, const char* data, std::size_t size) {
    if (size == 0) return 0;
    errno = 0;
    if (std::fwrite(data, 1, size, file) == size) return 0;
    return error_or_io(errno);
}

// The stream is flushed and closed even when error is already set. Standard output is flushed but
// stays open; any other file must not be used afterwards.
int finish_output(std::FILE* file, int error) {
    errno = 0;
    if (std::fflush(file) != 0 && error == 0) error = error_or_io(errno);
    if (std::ferror(file) != 0 && error == 0) error = EIO;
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

// Access 0 is enough to query a file's identity, and FILE_FLAG_BACKUP_SEMANTICS lets directories
// open too. A path that cannot be opened gives false.
bool same_file(const std::string& a, const std::string& b) {
    const auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        bool ok = GetFileInformationByHandle(handle, &info) != 0;
        CloseHandle(handle);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    if (!identity(a, first) || !identity(b, second)) return false;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

#else

// stat follows symbolic links, so a link and its target are the same. Inode numbers repeat across
// file systems, hence the device test.
bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

#endif

}  // namespace bench
