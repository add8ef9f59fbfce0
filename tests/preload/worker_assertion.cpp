// Loaded into the program under test (LD_PRELOAD): the open that makes the count of opens on
// threads other than the main one reach GLEANER_WORKER_ASSERTION fails an assertion instead,
// which the C library tells of on standard error before it ends the process with SIGABRT, as
// a worker that finds itself in a state it cannot be in does.

// Asserted in every build.
#undef NDEBUG

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cstdarg>
#include <cstdlib>

namespace {

using OpenAt = int (*)(int, const char*, int, ...);

bool failsHere() {
    static std::atomic<long> workerOpens{0};
    const char* failing = std::getenv("GLEANER_WORKER_ASSERTION");
    if (failing == nullptr || syscall(SYS_gettid) == getpid()) return false;
    return workerOpens.fetch_add(1) + 1 == std::atol(failing);
}

}  // namespace

namespace {

mode_t modeArgument(int flags, va_list arguments) {
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        return static_cast<mode_t>(va_arg(arguments, unsigned));
    }
    return 0;
}

}  // namespace

// A worker opens the files of a directory it holds relative to it, the others by their paths.
extern "C" int openat(int directory, const char* path, int flags, ...) {
    static const auto realOpenAt = reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, "openat"));
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    const bool workerMayOpen = !failsHere();
    assert(workerMayOpen);
    return realOpenAt(directory, path, flags, mode);
}

extern "C" int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openat(AT_FDCWD, path, flags, mode);
}
