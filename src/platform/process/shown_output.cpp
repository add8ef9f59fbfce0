#include "platform/process/shown_output.h"

#include <signal.h>

#include "platform/process/process_signals.h"

namespace gleaner {

void ShownOutput::watch(int descriptor, std::string_view bytes) noexcept {
    // Only the main thread changes what is watched; the handlers run on it, between its steps.
    // The bytes are in place before a handler can see their new length.
    bytes_.store(bytes.data(), std::memory_order_relaxed);
    descriptor_.store(descriptor, std::memory_order_relaxed);
    length_.store(bytes.size(), std::memory_order_release);
}

void ShownOutput::forget() noexcept {
    // The length first: a handler in between finds nothing to write.
    length_.store(0);
    written_.store(0);
}

WriteOutcome ShownOutput::writeNext(OnInterrupt interrupt) noexcept {
    const sigset_t held = ProcessSignals::lineWritingSignals();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &held, &previous);
    const std::size_t from = written_.load();
    const std::size_t to = length_.load();
    WriteOutcome outcome;
    if (from < to) {
        outcome = writeAll(descriptor_.load(), std::string_view(bytes_.load() + from, to - from), interrupt);
        written_.store(from + outcome.written);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return outcome;
}

void ShownOutput::writeOut() noexcept {
    const int descriptor = descriptor_.load();
    const std::size_t from = written_.load();
    const std::size_t to = length_.load();
    if (descriptor < 0 || to <= from) return;
    const WriteOutcome outcome = writeAll(descriptor, std::string_view(bytes_.load() + from, to - from));
    written_.store(from + outcome.written);
}

}  // namespace gleaner
