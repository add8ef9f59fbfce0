#pragma once

#include <chrono>
#include <optional>

namespace gleaner {

enum class OutputRoom {
    ready,     // the descriptor takes output now
    givenUp,   // the break key asked for what the caller gives up on
    timedOut,  // the deadline passed first
};

// Waits until descriptor takes output, up to until when one is given. Ctrl+C (SIGINT) ends
// the wait when giveUp answers true after it, never missed between the test and the wait.
OutputRoom awaitOutputRoom(int descriptor, std::optional<std::chrono::steady_clock::time_point> until,
                           bool (*giveUp)());

}  // namespace gleaner
