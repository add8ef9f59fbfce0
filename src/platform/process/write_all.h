#pragma once

#include <cstddef>
#include <string_view>

namespace gleaner {

// What a writeAll did: the bytes written, and the errno of the write that stopped it (0 when
// every byte went out; ENOSPC for a write that took nothing).
struct WriteOutcome {
    std::size_t written = 0;
    int error = 0;
};

// What a write that a signal interrupts before it wrote anything does.
enum class OnInterrupt {
    retry,  // writes again
    stop,   // answers EINTR, so that the caller can look at the break key first
};

// Writes bytes to descriptor, going on after short writes, until all are written or a write
// fails. On a non-blocking descriptor it stops at EAGAIN: what has no room is left to the
// caller, which drops it or waits. Async-signal-safe.
WriteOutcome writeAll(int descriptor, std::string_view bytes, OnInterrupt interrupt = OnInterrupt::retry) noexcept;

}  // namespace gleaner
