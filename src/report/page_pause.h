#pragma once

#include "report/report_channels.h"
#include "common/run_state.h"

namespace gleaner {

// Stops the screen report at the bottom of each page until a key is pressed (option -p).
class PagePause {
public:
    PagePause(const RunOptions& options, ReportChannels& channels);

    // With pauseMode and the cursor on row 24: writes the report file's ended lines, shows the
    // prompt on row 25, waits for one key, clears the screen. Returns whether it waited; throws
    // RunInterrupted when a break request ends the wait.
    bool pageCheck();

private:
    const RunOptions& options_;
    ReportChannels& channels_;
};

}  // namespace gleaner
