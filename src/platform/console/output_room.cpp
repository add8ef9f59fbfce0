/*
 * Pushes output through a non-blocking descriptor without spinning while it is full. writeWithRoom
 * writes until there is no room, then calls awaitOutputRoom, which sleeps in ppoll until room
 * comes, the deadline passes or giveUp answers true. The ShownOutput keeps the place reached, so
 * each retry goes on from there.
 */
#include "platform/console/output_room.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>

#include "platform/process/held_signals.h"

namespace gleaner {

OutputRoom awaitOutputRoom(int descriptor, std::optional<std::chrono::steady_clock::time_point> until,
                           bool (*giveUp)()) {
    // SIGINT is held from the test to the wait, which lets it in.
    const HeldSignals held{SIGINT};
    OutputRoom room = OutputRoom::ready;
    for (;;) {
        if (giveUp()) {
            room = OutputRoom::givenUp;
            break;
        }
        timespec left{};
        if (until) {
            using Clock = std::chrono::steady_clock;
            // A deadline already past gives zero, not a negative time that ppoll would refuse, so
            // room is still tested once.
            const auto rest = std::max(*until - Clock::now(), Clock::duration{});
            const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(rest).count();
            left = {static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
        }
        pollfd ready{descriptor, POLLOUT, 0};
        // The mask changes and the wait starts as one step, so a SIGINT held since giveUp was
        // asked ends it with EINTR.
        const int answer = ppoll(&ready, 1, until ? &left : nullptr, held.waitMask());
        if (answer > 0) break;
        if (answer == 0) {
            room = OutputRoom::timedOut;
            break;
        }
        // An error of the descriptor itself is the next write's to tell.
        if (errno != EINTR) break;
    }
    return room;
}

RoomyWrite writeWithRoom(int descriptor, ShownOutput& output,
                         std::optional<std::chrono::steady_clock::time_point> until, bool (*giveUp)(),
                         OnInterrupt interrupt) {
    RoomyWrite done;
    for (;;) {
        const WriteOutcome outcome = output.writeNext(interrupt);
        // Added before the error is looked at, so bytes that went out ahead of a failure still
        // count.
        done.written += outcome.written;
        if (outcome.error == 0) break;
        if (outcome.error == EAGAIN || outcome.error == EWOULDBLOCK) {
            // until is a point in time, so repeated waits share one deadline.
            done.room = awaitOutputRoom(descriptor, until, giveUp);
            if (done.room != OutputRoom::ready) break;
        } else if (outcome.error == EINTR) {
            if (giveUp()) {
                done.room = OutputRoom::givenUp;
                break;
            }
        } else {
            done.error = outcome.error;
            break;
        }
    }
    return done;
}

}  // namespace gleaner
