#include "platform/process/worker_thread.h"

#include <pthread.h>
#include <sched.h>

#include <csignal>
#include <system_error>
#include <utility>

namespace gleaner {

std::optional<std::thread> startWorkerThread(std::function<void()> work) {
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
