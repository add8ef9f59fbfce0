#include "platform/process/append_lock.h"

#include <sys/file.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/process/process_signals.h"

namespace gleaner {

namespace {

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
// The wait that follows the break key, and all that a signal handler waits.
constexpr std::int64_t patience = nanosecondsPerSecond;
// A holder keeps the lock for one write: the first naps are short, later ones less frequent.
constexpr std::int64_t firstNap = 1'000'000;
constexpr std::int64_t longestNap = 32'000'000;

std::int64_t monotonicNow() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
}

}  // namespace

AppendLock::AppendLock(int descriptor, Wait wait) noexcept {
    if (descriptor < 0) return;
    const int savedErrno = errno;
    // A blocking flock would outlast the break key, whose handler restarts it: the lock is
    // tried without waiting, between naps.
    std::int64_t deadline = wait == Wait::briefly ? monotonicNow() + patience : -1;
    std::int64_t nap = firstNap;
    for (;;) {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            descriptor_ = descriptor;
            break;
        }
        if (errno == EINTR) continue;
        // Any other answer means a file (system) that takes no locks.
        if (errno != EWOULDBLOCK) break;
        const std::int64_t now = monotonicNow();
        if (deadline < 0 && ProcessSignals::breakRequested()) deadline = now + patience;
        if (deadline >= 0 && now >= deadline) break;
        const timespec pause{0, static_cast<long>(nap)};
        nanosleep(&pause, nullptr);
        nap = std::min(nap * 2, longestNap);
    }
    errno = savedErrno;
}

AppendLock::~AppendLock() { release(); }

void AppendLock::release() noexcept {
    if (descriptor_ < 0) return;
    const int savedErrno = errno;
    flock(descriptor_, LOCK_UN);
    descriptor_ = -1;
    errno = savedErrno;
}

}  // namespace gleaner
