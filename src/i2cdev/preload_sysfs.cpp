#include "i2cdev/preload_sysfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "i2cdev/preload_devices.h"
#include "i2cdev/sysfs_adapter.h"
#include "wire/server_connection.h"

namespace preload {

namespace {

static_assert(sizeof(dirent) == sizeof(dirent64), "one entry serves readdir and readdir64");

using OpendirFunction = DIR* (*)(const char*);
using ReaddirFunction = dirent64* (*)(DIR*);
using ClosedirFunction = int (*)(DIR*);
using DirfdFunction = int (*)(DIR*);
using RewinddirFunction = void (*)(DIR*);
using TelldirFunction = long (*)(DIR*);
using SeekdirFunction = void (*)(DIR*, long);

const char* bus_number() {
    const char* bus = std::getenv("MCP23016_I2C_BUS");
    return bus == nullptr || bus[0] == '\0' ? "1" : bus;
}

// The bus is there while a server's socket is: as an adapter is while its driver is loaded.
bool bus_present() {
    char path[256];
    struct stat info{};
    return wire::socket_path(path, sizeof path) && ::stat(path, &info) == 0 && S_ISSOCK(info.st_mode);
}

// A folder of the presented bus, handed out as the DIR* of opendir(): its own entries after
// those of the real folder, if there is one ("." and ".." are then the real folder's).
struct Folder {
    DIR* real = nullptr;
    bool real_done = false;
    i2cdev::SysfsEntry entries[2 + i2cdev::max_sysfs_entries];
    std::size_t count = 0;
    std::size_t next = 0;
    long position = 0;
    dirent64 current{};
};

constexpr int max_folders = 64;
Folder* folders[max_folders] = {};
std::atomic<int> open_folders{0};
pthread_mutex_t folders_lock = PTHREAD_MUTEX_INITIALIZER;

Folder* ours(DIR* directory) {
    if (open_folders.load(std::memory_order_acquire) == 0 || directory == nullptr) return nullptr;
    Folder* found = nullptr;
    pthread_mutex_lock(&folders_lock);
    for (Folder* folder : folders) {
        if (folder != nullptr && reinterpret_cast<DIR*>(folder) == directory) found = folder;
    }
    pthread_mutex_unlock(&folders_lock);
    return found;
}

bool keep(Folder* folder) {
    bool kept = false;
    pthread_mutex_lock(&folders_lock);
    for (Folder*& slot : folders) {
        if (slot == nullptr) {
            slot = folder;
            kept = true;
            open_folders.fetch_add(1, std::memory_order_release);
            break;
        }
    }
    pthread_mutex_unlock(&folders_lock);
    return kept;
}

void drop(Folder* folder) {
    pthread_mutex_lock(&folders_lock);
    for (Folder*& slot : folders) {
        if (slot == folder) {
            slot = nullptr;
            open_folders.fetch_sub(1, std::memory_order_release);
        }
    }
    pthread_mutex_unlock(&folders_lock);
}

dirent64* entry(Folder& folder, const i2cdev::SysfsEntry& from, std::size_t index) {
    std::memset(&folder.current, 0, sizeof folder.current);
    // Inode numbers of their own: some programs skip entries whose number is 0.
    folder.current.d_ino = 0x4d430000 + index;
    folder.current.d_off = folder.position + 1;
    folder.current.d_reclen = sizeof folder.current;
    folder.current.d_type = from.type;
    std::strncpy(folder.current.d_name, from.name, sizeof folder.current.d_name - 1);
    return &folder.current;
}

dirent64* read_folder(Folder& folder) {
    static ReaddirFunction real_readdir = next<ReaddirFunction>("readdir64");
    while (folder.real != nullptr && !folder.real_done && real_readdir != nullptr) {
        dirent64* real = real_readdir(folder.real);
        if (real == nullptr) {
            folder.real_done = true;
            break;
        }
        bool shadowed = false;
        for (std::size_t i = 0; i < folder.count; ++i) shadowed |= std::strcmp(real->d_name, folder.entries[i].name) == 0;
        if (shadowed) continue;
        ++folder.position;
        return real;
    }
    if (folder.next >= folder.count) return nullptr;
    dirent64* given = entry(folder, folder.entries[folder.next], folder.next);
    ++folder.next;
    ++folder.position;
    return given;
}

DIR* open_folder(const char* path) {
    static OpendirFunction real_opendir = next<OpendirFunction>("opendir");
    if (real_opendir == nullptr) return (errno = ENOSYS, nullptr);
    const i2cdev::SysfsNode node = i2cdev::sysfs_node(path, bus_number());
    if (!i2cdev::is_sysfs_folder(node) || !bus_present()) {
        DIR* directory = real_opendir(path);
        // A descriptor opened inside the C library: whatever was remembered under it is gone.
        if (directory != nullptr) forget(::dirfd(directory));
        return directory;
    }
    void* memory = std::calloc(1, sizeof(Folder));
    if (memory == nullptr) return (errno = ENOMEM, nullptr);
    Folder* folder = new (memory) Folder;
    if (node == i2cdev::SysfsNode::class_folder) folder->real = real_opendir(path);
    if (folder->real == nullptr) {
        std::strcpy(folder->entries[0].name, ".");
        std::strcpy(folder->entries[1].name, "..");
        folder->entries[0].type = folder->entries[1].type = DT_DIR;
        folder->count = 2;
    }
    folder->count += i2cdev::sysfs_entries(node, bus_number(), folder->entries + folder->count,
                                           sizeof folder->entries / sizeof folder->entries[0] - folder->count);
    if (folder->real != nullptr) forget(::dirfd(folder->real));
    if (!keep(folder)) {
        static ClosedirFunction real_closedir = next<ClosedirFunction>("closedir");
        if (folder->real != nullptr && real_closedir != nullptr) real_closedir(folder->real);
        std::free(memory);
        return (errno = EMFILE, nullptr);
    }
    return reinterpret_cast<DIR*>(folder);
}

}  // namespace

bool open_sysfs_file(const char* path, int flags, int& result) {
    const i2cdev::SysfsNode node = i2cdev::sysfs_node(path, bus_number());
    if (node == i2cdev::SysfsNode::none || !bus_present()) return false;
    if (i2cdev::is_sysfs_folder(node)) return false;  // opened by the kernel, if it has it
    // The attributes are read-only, as sysfs says of a write open of them.
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0) {
        result = (errno = EACCES, -1);
        return true;
    }
    char text[128];
    std::size_t length = 0;
    if (!i2cdev::sysfs_text(node, bus_number(), text, sizeof text, length)) {
        result = (errno = EIO, -1);
        return true;
    }
    const unsigned memory_flags = MFD_ALLOW_SEALING | ((flags & O_CLOEXEC) != 0 ? MFD_CLOEXEC : 0u);
    int fd = ::memfd_create("i2c-dev sysfs", memory_flags);
    if (fd < 0) {
        result = -1;
        return true;
    }
    forget(fd);
    if (::pwrite(fd, text, length, 0) != static_cast<ssize_t>(length) ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        const int error = errno;
        wire::close_raw(fd);
        result = (errno = error, -1);
        return true;
    }
    result = fd;
    return true;
}

}  // namespace preload

extern "C" {

__attribute__((visibility("default"))) DIR* opendir(const char* path) { return preload::open_folder(path); }

__attribute__((visibility("default"))) dirent64* readdir64(DIR* directory) {
    if (preload::Folder* folder = preload::ours(directory)) return preload::read_folder(*folder);
    static preload::ReaddirFunction real = preload::next<preload::ReaddirFunction>("readdir64");
    if (real == nullptr) return (errno = ENOSYS, nullptr);
    return real(directory);
}

__attribute__((visibility("default"))) dirent* readdir(DIR* directory) {
    if (preload::Folder* folder = preload::ours(directory)) {
        return reinterpret_cast<dirent*>(preload::read_folder(*folder));
    }
    using PlainReaddirFunction = dirent* (*)(DIR*);
    static PlainReaddirFunction real = preload::next<PlainReaddirFunction>("readdir");
    if (real == nullptr) return (errno = ENOSYS, nullptr);
    return real(directory);
}

__attribute__((visibility("default"))) int closedir(DIR* directory) {
    static preload::ClosedirFunction real = preload::next<preload::ClosedirFunction>("closedir");
    if (real == nullptr) return (errno = ENOSYS, -1);
    preload::Folder* folder = preload::ours(directory);
    if (folder == nullptr) return real(directory);
    preload::drop(folder);
    int status = 0;
    if (folder->real != nullptr) status = real(folder->real);
    folder->~Folder();
    std::free(folder);
    return status;
}

__attribute__((visibility("default"))) int dirfd(DIR* directory) noexcept {
    static preload::DirfdFunction real = preload::next<preload::DirfdFunction>("dirfd");
    if (real == nullptr) return (errno = ENOSYS, -1);
    preload::Folder* folder = preload::ours(directory);
    if (folder == nullptr) return real(directory);
    if (folder->real != nullptr) return real(folder->real);
    // A folder with no real one behind it has no descriptor.
    return (errno = ENOTSUP, -1);
}

__attribute__((visibility("default"))) void rewinddir(DIR* directory) noexcept {
    static preload::RewinddirFunction real = preload::next<preload::RewinddirFunction>("rewinddir");
    preload::Folder* folder = preload::ours(directory);
    if (folder == nullptr) {
        if (real != nullptr) real(directory);
        return;
    }
    if (folder->real != nullptr && real != nullptr) real(folder->real);
    folder->real_done = false;
    folder->next = 0;
    folder->position = 0;
}

__attribute__((visibility("default"))) long telldir(DIR* directory) noexcept {
    static preload::TelldirFunction real = preload::next<preload::TelldirFunction>("telldir");
    preload::Folder* folder = preload::ours(directory);
    if (folder != nullptr) return folder->position;
    if (real == nullptr) return (errno = ENOSYS, -1);
    return real(directory);
}

__attribute__((visibility("default"))) void seekdir(DIR* directory, long position) noexcept {
    static preload::SeekdirFunction real = preload::next<preload::SeekdirFunction>("seekdir");
    preload::Folder* folder = preload::ours(directory);
    if (folder == nullptr) {
        if (real != nullptr) real(directory, position);
        return;
    }
    // Read again from the start up to the position asked.
    rewinddir(directory);
    while (folder->position < position && preload::read_folder(*folder) != nullptr) {
    }
}

}  // extern "C"
