#include "run/error_trap.h"

#include <string_view>

#include "platform/run_end.h"

namespace gleaner {

namespace {

constexpr std::string_view pathNotFoundText = "PATH NOT FOUND - PLEASE CHECK";

}  // namespace

ErrorTrap::ErrorTrap(const RunState& state, ReportChannels& channels) : state_(state), channels_(channels) {}

RunEndCause ErrorTrap::handle(const RunError& error) {
    if (error.errorNumber == errors::readPastEnd && state_.options.listMode) return {RunEnding::completed, {}};
    if (error.errorNumber != errors::pathNotFound) return {RunEnding::failed, error};
    try {
        channels_.screenText(pathNotFoundText);
        channels_.screenLineEnd();
    } catch (const RunEnd&) {
        // Screen text ends the run only for a pending break; the message was not written.
        return {RunEnding::interrupted, {}};
    }
    return {RunEnding::failed, {}};
}

}  // namespace gleaner
