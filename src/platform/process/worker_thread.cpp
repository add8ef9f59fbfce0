#include "platform/process/worker_thread.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <csignal>
#include <cstddef>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

namespace gleaner {

namespace {

// A worker's work nests little: this is many times what it uses, with room for the thread's
// own storage that the C library places there too (ThreadSanitizer's takes some 800 KiB).
constexpr std::size_t workerStackSize = 1 << 20;

// What a worker's start leaves of the address space, under a limit on it (ulimit -v): room for
// the buffers that the workers fill and for the main thread's own needs, so that where a run
// without workers only just fits, none is started.
constexpr std::size_t headroom = 8 << 20;

bool leavesHeadroom() {
    const std::size_t wanted = workerStackSize + headroom;
    void* const probe = mmap(nullptr, wanted, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) return false;
    munmap(probe, wanted);
    return true;
}

// Set before the first worker starts, for every thread after it. By default each thread would
// take 8 MiB of address space for its stack and 64 MiB for a malloc arena of its own, so that
// under a limit on the address space (ulimit -v) the workers would leave the main thread too little
// of what a run without them fits in. With one arena the workers' rare allocations share the
// main thread's, most of them served from each thread's own cache without its lock.
void boundWorkerFootprint() {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        if (pthread_attr_setstacksize(&attributes, workerStackSize) == 0) pthread_setattr_default_np(&attributes);
        pthread_attr_destroy(&attributes);
    }
    mallopt(M_ARENA_MAX, 1);
}

}  // namespace

std::optional<std::thread> startWorkerThread(std::function<void()> work) {
    static std::once_flag bounded;
    std::call_once(bounded, boundWorkerFootprint);
    if (!leavesHeadroom()) return std::nullopt;
    sigset_t blocked;
    sigfillset(&blocked);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&blocked, fault);
    // A new thread starts with the mask of the one that starts it: held here for that moment,
    // a signal waits and is then taken by the main thread.
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    std::optional<std::thread> started;
    try {
        started.emplace(std::move(work));
    } catch (const std::system_error&) {
        started.reset();
    } catch (const std::bad_alloc&) {
        started.reset();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

unsigned usableProcessorCount() {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (sched_getaffinity(0, sizeof usable, &usable) != 0) return 1;
    const int count = CPU_COUNT(&usable);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace gleaner
