#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/aligned_buffer.h"

namespace gleaner {

// Whole lines gathered for one file, to be written to it in one go. The lines gathered reach
// the file also when a signal ends the process: while an instance is watched, the handlers of
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1 and SIGUSR2
// (where nothing else handles them) and those of the terminal guard write them out first. One
// instance is watched at a time.
class PendingOutput {
public:
    // The lines not yet written, taken by the main line for its own write: the handlers leave
    // them alone and wait (their signals are held) until the claim ends, and then every line
    // is forgotten, written or not.
    class Claim {
    public:
        explicit Claim(PendingOutput& output);
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        std::string_view bytes() const { return bytes_; }
        // The longest start of bytes() of at most size bytes that holds whole lines only.
        std::size_t wholeLinesWithin(std::size_t size) const;

    private:
        PendingOutput& output_;
        std::size_t from_;
        std::string_view bytes_;
        sigset_t previousMask_{};
    };

    // Room for capacity bytes of lines.
    explicit PendingOutput(std::size_t capacity);
    // Stops being watched.
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Whether a line of size bytes fits beside the lines gathered.
    bool fits(std::size_t size) const { return size <= bytes_.size() - length_.load(); }
    // Adds one whole line, which must fit; from here on a handler writes it too.
    void addLine(std::string_view line);
    bool empty() const { return length_.load() == 0; }

    // Lets the handlers write the lines to descriptor, an open regular file, from now on.
    void watch(int descriptor);
    // Stops the handlers writing the lines; no effect when the instance is not watched.
    void unwatch();

    // Writes the lines of the watched instance that no handler has written yet to its file.
    // Async-signal-safe: for signal handlers only.
    static void writeOutWatched() noexcept;
    // Stops the handlers writing to descriptor, which is about to be closed.
    static void forgetDescriptor(int descriptor) noexcept;

private:
    void writeOut(int descriptor) noexcept;

    AlignedBuffer bytes_;
    std::vector<std::uint32_t> lineEnds_;  // the offset just past each line, in order
    std::atomic<std::size_t> length_{0};   // bytes of whole lines gathered
    std::atomic<std::size_t> written_{0};  // of them, the bytes written or claimed
};

// Cuts a write that failed part way after written bytes back to its first kept bytes, when
// it ends a regular file (nothing was written after it): the file then ends as it did before
// the write, or after the whole lines it kept. Async-signal-safe.
void takeBackPartWritten(int descriptor, std::size_t written, std::size_t kept) noexcept;

}  // namespace gleaner
