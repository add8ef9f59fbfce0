#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/progress_figures.h"

namespace gleaner {

// Counts what a run has scanned and says when the progress line is due: not before the run
// has lasted half a second, then at most ten times a second, and at once when a break comes
// to be pending, so that the way to stop now is told without delay.
class ProgressMeter {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration firstShowing = std::chrono::milliseconds(500);
    static constexpr Clock::duration shortestGap = std::chrono::milliseconds(100);

    explicit ProgressMeter(Clock::time_point runStart);

    // The scan of a file begins; the file before it, if any, is done.
    void startFile(std::string_view name);
    // count more bytes are scanned; the bytes in hand are among them.
    void addBytes(std::uint64_t count);
    // count bytes of the next piece have come and wait for the rest of it: counted until addBytes.
    void noteInHand(std::uint64_t count);
    // The figures to show at now, when a showing is due; the name stays valid until startFile.
    std::optional<ProgressFigures> due(Clock::time_point now, bool breakPending = false);
    // How long after now the next showing is due, a break aside; more than zero once due was
    // asked at now.
    Clock::duration untilDue(Clock::time_point now) const;

private:
    Clock::time_point runStart_;
    std::optional<Clock::time_point> lastShown_;
    std::string name_;
    std::uint64_t bytesDone_ = 0;
    std::uint64_t inHand_ = 0;
    std::uint64_t filesStarted_ = 0;
    bool breakShown_ = false;
};

}  // namespace gleaner
