#include "run/end_run.h"

#include "common/printable_bytes.h"

namespace gleaner {

int RunOutcome::exitStatus() const {
    switch (ending) {
        case RunEnding::completed:
            return 0;
        case RunEnding::refused:
        case RunEnding::failed:
            return failureStatus;
        case RunEnding::interrupted:
            return interruptedStatus;
    }
    return failureStatus;
}

std::optional<std::string> RunOutcome::standardErrorLine(bool screenSeen) const {
    if (untoldFailure) return failureLine(*untoldFailure);
    if (screenSeen) return std::nullopt;
    return screenMessageLine;
}

RunOutcome endRun(ReportChannels& channels, DosServices& dos, const RunOutcome& cause) {
    RunOutcome ending = cause;
    try {
        channels.closeReportFile();
    } catch (const RunError& error) {
        // The last report lines ended before whatever ended the run: their failure comes first,
        // as it would have had each line been written as it ended.
        ending = {RunEnding::failed, error};
    }
    dos.files().closeAll();
    try {
        channels.finishScreen();
    } catch (const RunError& error) {
        // The screen's last lines never reached standard output: unless a failure is told
        // already, this one is.
        if (!ending.untoldFailure) ending = {RunEnding::failed, error};
    }
    return ending;
}

std::string failureLine(const RunError& error) {
    std::string line = "gleaner: error " + std::to_string(error.errorNumber) + ": ";
    line += errorMeaning(error.errorNumber);
    if (!error.name.empty()) {
        line += ": ";
        appendPrintable(line, error.name);
    }
    return line;
}

}  // namespace gleaner
