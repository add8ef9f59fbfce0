#pragma once

namespace gleaner {

// How a run ended, where it did not end through a run error.
enum class EndReason {
    completed,    // the work is done (exit status 0)
    refused,      // a fixed message turned the command away (exit status 2)
    interrupted,  // the break key (ends as an interrupted process does)
};

// Thrown by any layer that must end the run; the main line catches it and ends the run.
struct RunEnd {
    EndReason reason;
};

}  // namespace gleaner
