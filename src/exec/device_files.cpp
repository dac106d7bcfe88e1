#include "exec/device_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace exec {

DeviceFiles::~DeviceFiles() {
    for (const auto& file : files) ::close(file->own_end);
}

int DeviceFiles::create() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    // A plain read of the program's end, one that did not reach the supervisor, sees the end
    // of a file rather than waiting for ever.
    ::shutdown(ends[1], SHUT_WR);
    struct stat status {};
    if (::fstat(ends[0], &status) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return -1;
    }
    auto file = std::make_shared<DeviceFile>();
    file->id.device = status.st_dev;
    file->id.inode = status.st_ino;
    file->own_end = ends[1];
    files.push_back(std::move(file));
    return ends[0];
}

std::shared_ptr<DeviceFile> DeviceFiles::find(const FileId& id) {
    for (const auto& file : files) {
        if (file->id == id) return file;
    }
    return nullptr;
}

void DeviceFiles::forget_last() {
    ::close(files.back()->own_end);
    files.pop_back();
}

void DeviceFiles::discard_written(std::size_t index) {
    char scratch[65536];
    while (::recv(files[index]->own_end, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
}

void DeviceFiles::forget(std::size_t index) {
    ::close(files[index]->own_end);
    files[index] = std::move(files.back());
    files.pop_back();
}

}  // namespace exec
