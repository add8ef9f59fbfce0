// Loaded into the program under test (LD_PRELOAD): every read gives at most 4 KiB, as the
// files of /sys, FUSE and network file systems do, so that a reader that takes a short read for
// the end of a file shows it.

#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

namespace {

constexpr std::size_t mostPerRead = 4096;

template <typename Offset>
ssize_t cappedReadAt(const char* name, int descriptor, void* buffer, std::size_t count, Offset offset) {
    using ReadAt = ssize_t (*)(int, void*, std::size_t, Offset);
    const auto realReadAt = reinterpret_cast<ReadAt>(dlsym(RTLD_NEXT, name));
    return realReadAt(descriptor, buffer, std::min(count, mostPerRead), offset);
}

}  // namespace

extern "C" ssize_t read(int descriptor, void* buffer, std::size_t count) {
    using Read = ssize_t (*)(int, void*, std::size_t);
    static const auto realRead = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    return realRead(descriptor, buffer, std::min(count, mostPerRead));
}

extern "C" ssize_t pread(int descriptor, void* buffer, std::size_t count, off_t offset) {
    return cappedReadAt("pread", descriptor, buffer, count, offset);
}

// The name a program built for large files on a 32-bit system calls.
extern "C" ssize_t pread64(int descriptor, void* buffer, std::size_t count, off64_t offset) {
    return cappedReadAt("pread64", descriptor, buffer, count, offset);
}
