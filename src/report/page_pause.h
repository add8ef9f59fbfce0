#pragma once

#include <cstdint>

#include "common/run_state.h"
#include "report/report_channels.h"

namespace gleaner {

// Stops the screen report at the bottom of each page until a key is pressed (option -p).
class PagePause {
public:
    PagePause(const RunOptions& options, ReportChannels& channels);

    // With pauseMode and the cursor on row 24: writes the report file's ended lines, shows the
    // prompt on row 25, waits for one key, clears the screen. Returns whether it waited; throws
    // RunInterrupted when a break request ends the wait.
    bool pageCheck();
    // How many key waits there have been: what was read before one may have changed since.
    std::uint64_t waits() const { return waits_; }

private:
    const RunOptions& options_;
    ReportChannels& channels_;
    std::uint64_t waits_ = 0;
};

}  // namespace gleaner
