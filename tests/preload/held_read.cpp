// Loaded into the program under test (LD_PRELOAD): a read of the file whose name is in
// GLEANER_HELD_READ that would give the byte at offset GLEANER_HELD_READ_AT waits, on whatever
// thread makes it, until the test lets it go. It makes the file "held" in the directory
// GLEANER_HELD_READ_GATE as it begins to wait, and goes on once the file "go" is there; from
// then on no read waits. So the program stands still at a point of the test's choosing for as
// long as the test acts (signals, keys, changes to the files), however fast the machine.
//
// The wait holds no lock and takes no memory: signal handlers run during it, other threads go
// on, and a process ended by a signal ends there.

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "descriptor_name.h"

namespace {

bool gateHas(const char* gate, const char* name) {
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/%s", gate, name);
    return access(path, F_OK) == 0;
}

void makeInGate(const char* gate, const char* name) {
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/%s", gate, name);
    const int made = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made >= 0) close(made);
}

struct Hold {
    const char* name;
    unsigned long long offset;
    const char* gate;
};

// The read to hold, when the test named one and has not let it go yet.
bool holdAsked(Hold& hold) {
    hold.name = std::getenv("GLEANER_HELD_READ");
    const char* at = std::getenv("GLEANER_HELD_READ_AT");
    hold.gate = std::getenv("GLEANER_HELD_READ_GATE");
    if (hold.name == nullptr || at == nullptr || hold.gate == nullptr) return false;
    hold.offset = std::strtoull(at, nullptr, 10);
    return !gateHas(hold.gate, "go");
}

// Waits while a read of count bytes from offset of descriptor is the held one.
void holdWhenHeld(const Hold& hold, int descriptor, std::size_t count, off_t offset) {
    if (offset < 0) return;
    const auto from = static_cast<unsigned long long>(offset);
    if (hold.offset < from || hold.offset - from >= count || !descriptorNames(descriptor, hold.name)) return;
    makeInGate(hold.gate, "held");
    const timespec pause{0, 1'000'000};
    while (!gateHas(hold.gate, "go")) nanosleep(&pause, nullptr);
}

template <typename Offset>
ssize_t heldReadAt(const char* name, int descriptor, void* buffer, std::size_t count, Offset offset) {
    using ReadAt = ssize_t (*)(int, void*, std::size_t, Offset);
    const auto realReadAt = reinterpret_cast<ReadAt>(dlsym(RTLD_NEXT, name));
    const int saved = errno;
    Hold hold{};
    if (holdAsked(hold)) holdWhenHeld(hold, descriptor, count, static_cast<off_t>(offset));
    errno = saved;
    return realReadAt(descriptor, buffer, count, offset);
}

}  // namespace

extern "C" ssize_t read(int descriptor, void* buffer, std::size_t count) {
    using Read = ssize_t (*)(int, void*, std::size_t);
    static const auto realRead = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    const int saved = errno;
    Hold hold{};
    // Where the read starts; a pipe or terminal has no position and is never held.
    if (holdAsked(hold)) holdWhenHeld(hold, descriptor, count, lseek(descriptor, 0, SEEK_CUR));
    errno = saved;
    return realRead(descriptor, buffer, count);
}

extern "C" ssize_t pread(int descriptor, void* buffer, std::size_t count, off_t offset) {
    return heldReadAt("pread", descriptor, buffer, count, offset);
}

// The name a program built for large files on a 32-bit system calls.
extern "C" ssize_t pread64(int descriptor, void* buffer, std::size_t count, off64_t offset) {
    return heldReadAt("pread64", descriptor, buffer, count, offset);
}
