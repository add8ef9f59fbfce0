#pragma once

#include <cstdint>
#include <string_view>

namespace gleaner {

// What the progress line tells of a run whose screen report is off.
struct ProgressFigures {
    std::string_view name;  // the file being scanned, as the run names it
    std::uint64_t bytesDone = 0;
    std::uint64_t filesDone = 0;
    std::uint64_t bytesPerSecond = 0;
    // Ctrl+C was pressed: the run waits for screen text to act on it, and a second press stops it now.
    bool breakPending = false;
};

}  // namespace gleaner
