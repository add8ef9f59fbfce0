#include "run/error_trap.h"

#include <string_view>

#include "common/run_interrupted.h"

namespace gleaner {

namespace {

constexpr std::string_view pathNotFoundText = "PATH NOT FOUND - PLEASE CHECK";

}  // namespace

ErrorTrap::ErrorTrap(ReportChannels& channels) : channels_(channels) {}

RunOutcome ErrorTrap::handle(const RunError& error) {
    if (error.errorNumber != errors::pathNotFound) return {RunEnding::failed, error};
    try {
        channels_.screenText(pathNotFoundText);
        channels_.screenLineEnd();
    } catch (const RunInterrupted&) {
        // Screen text ends the run only for a pending break; the message was not written.
        return {RunEnding::interrupted, {}};
    }
    return {RunEnding::failed, {}, failureLine(error)};
}

}  // namespace gleaner
