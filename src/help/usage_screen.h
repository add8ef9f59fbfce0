#pragma once

#include "report/report_channels.h"

namespace gleaner {

// The program's only help: a box of 23 lines and 71 columns on the command format, the options
// and three examples, written from the cursor in the colour the screen starts with.
class UsageScreen {
public:
    explicit UsageScreen(ReportChannels& channels);

    // Writes the box; throws RunInterrupted when the break key stops it between two items.
    void showUsage();

private:
    ReportChannels& channels_;
};

}  // namespace gleaner
