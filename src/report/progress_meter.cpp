/*
 * Keeps a scan's running totals and decides when to show them: startFile, addBytes and noteInHand
 * only change counts, while due asks untilDue and records each showing it grants.
 */
#include "report/progress_meter.h"

#include <algorithm>

namespace gleaner {

ProgressMeter::ProgressMeter(Clock::time_point runStart) : runStart_(runStart) {}

void ProgressMeter::startFile(std::string_view name) {
    name_ = name;
    inHand_ = 0;
    ++filesStarted_;
}

void ProgressMeter::addBytes(std::uint64_t count) {
    bytesDone_ += count;
    inHand_ = 0;
}

void ProgressMeter::noteInHand(std::uint64_t count) { inHand_ = count; }

std::optional<ProgressFigures> ProgressMeter::due(Clock::time_point now, bool breakPending) {
    // Only the first showing with a break pending skips the wait: breakShown_ is never reset, so
    // later ones keep the gap.
    const bool breakNews = breakPending && !breakShown_;
    if (!breakNews && untilDue(now) > Clock::duration::zero()) return std::nullopt;
    lastShown_ = now;
    breakShown_ = breakShown_ || breakPending;
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(now - runStart_).count();
    ProgressFigures figures;
    figures.name = name_;
    figures.bytesDone = bytesDone_ + inHand_;
    figures.filesDone = filesStarted_ > 0 ? filesStarted_ - 1 : 0;
    // Over the whole run so far: a steady figure, however unevenly the pieces come.
    // A break may be shown at the very start, before any time has passed.
    if (microseconds > 0) {
        // As a double the product cannot wrap around; 3,000,000 bytes in 1,500,000 microseconds
        // give 2,000,000.
        figures.bytesPerSecond = static_cast<std::uint64_t>(static_cast<double>(figures.bytesDone) * 1e6 /
                                                            static_cast<double>(microseconds));
    }
    figures.breakPending = breakPending;
    return figures;
}

ProgressMeter::Clock::duration ProgressMeter::untilDue(Clock::time_point now) const {
    Clock::time_point next = runStart_ + firstShowing;
    // After a break shown at 100 ms the next showing is due at 500, not 200; after one at 520, at
    // 620.
    if (lastShown_) next = std::max(next, *lastShown_ + shortestGap);
    return std::max(next - now, Clock::duration::zero());
}

}  // namespace gleaner
