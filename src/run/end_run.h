#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/run_error.h"
#include "platform/dos/dos_services.h"
#include "report/report_channels.h"

namespace gleaner {

// How a run ended.
enum class RunEnding {
    completed,    // the work is done, whether or not anything was found; the usage screen
    refused,      // a fixed message turned the command away
    failed,       // a run error ended it
    interrupted,  // the break key
};

// The exit status of a refused or failed run.
inline constexpr int failureStatus = 2;

// The exit status a shell sees for an interrupted run (128 + the break key's signal number).
inline constexpr int interruptedStatus = 130;

// What a failure for want of memory is about, and its standard-error line.
inline constexpr std::string_view outOfMemoryName = "out of memory";
inline constexpr std::string_view outOfMemoryLine = "gleaner: error 51: internal error: out of memory";

// How a run ended, the failure that the screen said nothing about, when there is one, and what
// the message that ended it on the screen says, for when no one sees the screen.
struct RunOutcome {
    RunOutcome() = default;
    RunOutcome(RunEnding how, std::optional<RunError> untold, std::optional<std::string> messageLine = std::nullopt)
        : ending(how), untoldFailure(std::move(untold)), screenMessageLine(std::move(messageLine)) {}

    RunEnding ending = RunEnding::completed;
    std::optional<RunError> untoldFailure;
    std::optional<std::string> screenMessageLine;  // "gleaner: ...", without its line feed

    // 0 completed, 2 refused or failed, 130 interrupted.
    int exitStatus() const;
    // The line standard error gets, without its line feed: the untold failure's, or, when the
    // screen is not seen, the line of its message.
    std::optional<std::string> standardErrorLine(bool screenSeen) const;
};

// The single way out of a run: closes the report file and every other open file, gives the
// screen back and answers how the run ended; a failure to write the report's last lines, to
// close the report file or to write the screen's last lines makes it a failed run. Never
// touches the process.
RunOutcome endRun(ReportChannels& channels, DosServices& dos, const RunOutcome& ending);

// "gleaner: error 75: path or file access error: NAME"; the name, when there is one, with every
// byte outside 20h..7Eh written as \xNN, so that nothing reaches a terminal raw.
std::string failureLine(const RunError& error);

}  // namespace gleaner
