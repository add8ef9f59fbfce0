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

using Open = int (*)(const char*, int, ...);

bool failsHere() {
    static std::atomic<long> workerOpens{0};
    const char* failing = std::getenv("GLEANER_WORKER_ASSERTION");
    if (failing == nullptr || syscall(SYS_gettid) == getpid()) return false;
    return workerOpens.fetch_add(1) + 1 == std::atol(failing);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    static const auto realOpen = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, unsigned));
        va_end(arguments);
    }
    const bool workerMayOpen = !failsHere();
    assert(workerMayOpen);
    return realOpen(path, flags, mode);
}
