#pragma once

#include "common/run_error.h"
#include "report/report_channels.h"
#include "run/end_run.h"

namespace gleaner {

// Receives every failure raised once the command has been taken apart, and turns it into at
// most one screen message and the end of the run.
class ErrorTrap {
public:
    explicit ErrorTrap(ReportChannels& channels);

    // Writes "PATH NOT FOUND - PLEASE CHECK" for error 76 and nothing for any other number;
    // answers how the run ends, with the error's own line for the message.
    RunOutcome handle(const RunError& error);

private:
    ReportChannels& channels_;
};

}  // namespace gleaner
