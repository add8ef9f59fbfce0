#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <string_view>

namespace gleaner {

// The report's ended lines as the signal handlers see them: where they are, which descriptor
// they go to, and how many of their bytes were written; after them, the lines the screen has
// shown before their turn came in the report. The lines reach their file also when a signal
// ends the process: the handlers of ProcessSignals write them out first. Every operation is
// async-signal-safe; one set of lines is watched at a time.
class PendingOutput {
public:
    // The watched ended lines not yet written, taken by the main thread for its own write of
    // lines: the handlers leave them alone and wait (their signals are held) until the claim
    // ends, and then every ended line is forgotten, written or not. The shown lines after them
    // stay watched where they are.
    class Claim {
    public:
        Claim(PendingOutput& output, std::string_view lines);
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        // Where in lines the claim starts: the bytes before it a handler has written.
        std::size_t from() const { return from_; }

    private:
        PendingOutput& output_;
        bool watched_;
        std::size_t claimed_ = 0;
        std::size_t from_ = 0;
        sigset_t previousMask_{};
    };

    // From now on a handler writes lines, whole lines whose bytes stay in place while they are
    // watched, to descriptor (an open regular file; none when negative), and after them the
    // shown bytes that follow them: whole lines the screen has shown, which are to become
    // ended lines in their turn. Asked again for the same bytes as lines grow at their end
    // (into the shown bytes, or past them when there are none), it keeps what was written of
    // them.
    void watch(int descriptor, std::string_view lines, std::size_t shown = 0) noexcept;
    // The watched lines, copied as they are to bytes, are watched there from now on; the bytes
    // they were copied from must stay as they are until this returns.
    void moveTo(const char* bytes) noexcept;
    // Stops the handlers writing to descriptor, which is about to be closed.
    void forgetDescriptor(int descriptor) noexcept;
    // Writes the watched lines that no handler has written yet, holding the file's append lock
    // for about a second at most. For signal handlers only.
    void writeOut() noexcept;

private:
    std::atomic<int> descriptor_{-1};
    std::atomic<const char*> bytes_{nullptr};
    std::atomic<std::size_t> length_{0};    // bytes of ended lines watched
    std::atomic<std::size_t> shownEnd_{0};  // where the shown lines after them end, when past length_
    std::atomic<std::size_t> written_{0};   // of them all, the bytes written or claimed
};

// Cuts a write that failed part way after written bytes back to its first kept bytes, when
// it ends a regular file (nothing was written after it): the file then ends as it did before
// the write, or after the whole lines it kept. Async-signal-safe.
void takeBackPartWritten(int descriptor, std::size_t written, std::size_t kept) noexcept;

}  // namespace gleaner
