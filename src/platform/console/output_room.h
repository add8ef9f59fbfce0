#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/process/shown_output.h"
#include "platform/process/write_all.h"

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

// What writeWithRoom did: the bytes written, how the last wait for room ended, and the errno
// of a write that failed (0 when none did).
struct RoomyWrite {
    std::size_t written = 0;
    OutputRoom room = OutputRoom::ready;
    int error = 0;
};

// Writes the bytes output watches and has not written yet to descriptor, the non-blocking one it
// watches them for, waiting for room (as awaitOutputRoom does) each time it has none, until all
// are written, a wait ends without room or a write fails. With OnInterrupt::stop, a write that a
// signal interrupts ends it as given up when giveUp answers true, and is written again otherwise.
RoomyWrite writeWithRoom(int descriptor, ShownOutput& output,
                         std::optional<std::chrono::steady_clock::time_point> until, bool (*giveUp)(),
                         OnInterrupt interrupt = OnInterrupt::retry);

}  // namespace gleaner
