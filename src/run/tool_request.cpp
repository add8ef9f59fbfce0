/*
 * Recognises a lone help or version word and answers it; help first goes through the caller's
 * command runner, and its guide follows only a completed run.
 */
#include "run/tool_request.h"

#include <string_view>

#include "common/run_error.h"
#include "help/shell_guide.h"
#include "platform/process/standard_output.h"
#include "run/program_version.h"

namespace gleaner {

ToolRequest toolRequestOf(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) return ToolRequest::none;
    const std::string_view word = arguments.front();
    if (word == "--help" || word == "-h") return ToolRequest::help;
    if (word == "--version") return ToolRequest::version;
    return ToolRequest::none;
}

RunOutcome answerToolRequest(ToolRequest request, const std::function<RunOutcome(CommandText)>& runCommand) {
    RunOutcome outcome;
    if (request == ToolRequest::help) {
        outcome = runCommand({});
        if (outcome.ending != RunEnding::completed) return outcome;
    }
    try {
        // Any request but help prints the version here, none included, so the caller must sort out
        // none first.
        writeStandardOutput(request == ToolRequest::help ? std::string(shellGuide())
                                                         : "gleaner " + std::string(programVersion) + "\n");
    } catch (const RunError& error) {
        // A failed write replaces the outcome of a help run that had completed.
        return {RunEnding::failed, error};
    }
    return outcome;
}

}  // namespace gleaner
