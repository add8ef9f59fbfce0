#include "platform/console/output_room.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>

namespace gleaner {

OutputRoom awaitOutputRoom(int descriptor, std::optional<std::chrono::steady_clock::time_point> until,
                           bool (*giveUp)()) {
    sigset_t interrupt;
    sigset_t previous;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    // SIGINT is held from the test to the wait, which lets it in.
    sigprocmask(SIG_BLOCK, &interrupt, &previous);
    sigset_t waiting = previous;
    sigdelset(&waiting, SIGINT);
    OutputRoom room = OutputRoom::ready;
    for (;;) {
        if (giveUp()) {
            room = OutputRoom::givenUp;
            break;
        }
        timespec left{};
        if (until) {
            using Clock = std::chrono::steady_clock;
            const auto rest = std::max(*until - Clock::now(), Clock::duration{});
            const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(rest).count();
            left = {static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
        }
        pollfd ready{descriptor, POLLOUT, 0};
        const int answer = ppoll(&ready, 1, until ? &left : nullptr, &waiting);
        if (answer > 0) break;
        if (answer == 0) {
            room = OutputRoom::timedOut;
            break;
        }
        // An error of the descriptor itself is the next write's to tell.
        if (errno != EINTR) break;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return room;
}

}  // namespace gleaner
