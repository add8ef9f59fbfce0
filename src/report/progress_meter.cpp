#include "report/progress_meter.h"

namespace gleaner {

ProgressMeter::ProgressMeter(Clock::time_point runStart) : runStart_(runStart) {}

void ProgressMeter::startFile(std::string_view name) {
    name_ = name;
    ++filesStarted_;
}

void ProgressMeter::addBytes(std::uint64_t count) { bytesDone_ += count; }

std::optional<ProgressFigures> ProgressMeter::due(Clock::time_point now) {
    const Clock::duration lasted = now - runStart_;
    if (lasted < firstShowing) return std::nullopt;
    if (lastShown_ && now - *lastShown_ < shortestGap) return std::nullopt;
    lastShown_ = now;
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(lasted).count();
    ProgressFigures figures;
    figures.name = name_;
    figures.bytesDone = bytesDone_;
    figures.filesDone = filesStarted_ > 0 ? filesStarted_ - 1 : 0;
    // Over the whole run so far: a steady figure, however unevenly the pieces come.
    figures.bytesPerSecond =
        static_cast<std::uint64_t>(static_cast<double>(bytesDone_) * 1e6 / static_cast<double>(microseconds));
    return figures;
}

}  // namespace gleaner
