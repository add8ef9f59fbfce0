#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

#include "platform/process/write_all.h"

namespace gleaner {

// The screen's output made and not yet written, as the signal handlers see it: where the bytes
// are, the descriptor they go to and how many of them are written. The main thread writes them
// one write at a time with the handlers held off for that write alone, so that a signal while
// the output waits for room (a slow reader, a stalled terminal) is handled at once, and its
// handler writes, without waiting, what no write has taken yet. One output is watched at a time.
class ShownOutput {
public:
    // From now on a handler writes bytes, whose storage stays in place and only grows at its end
    // while it is watched, to descriptor: a non-blocking one, or one that takes writes at once
    // (a regular file). Asked again as the bytes grow, or after they moved, the written bytes
    // stay counted.
    void watch(int descriptor, std::string_view bytes) noexcept;
    // The bytes are forgotten, written or not; none are watched until the next watch.
    void forget() noexcept;
    // How many of the watched bytes are written.
    std::size_t written() const noexcept { return written_.load(std::memory_order_relaxed); }
    // One writeAll of the watched bytes not yet written, with the handlers that write them held
    // off meanwhile; the bytes it took count as written.
    WriteOutcome writeNext(OnInterrupt interrupt) noexcept;
    // Writes the watched bytes not yet written, as far as the descriptor takes them now. For
    // signal handlers only.
    void writeOut() noexcept;

private:
    std::atomic<int> descriptor_{-1};
    std::atomic<const char*> bytes_{nullptr};
    std::atomic<std::size_t> length_{0};
    std::atomic<std::size_t> written_{0};
};

}  // namespace gleaner
