#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "run/end_run.h"

namespace gleaner {

// What the words that every Linux tool knows ask for. They count only as the one and only
// argument: alone, none of them is a search (a search needs a phrase in quotes), so no DOS
// command changes its meaning.
enum class ToolRequest {
    none,     // a DOS command
    help,     // "--help" or "-h": the usage box, then the guide for Linux shells
    version,  // "--version": the program's name and version
};

ToolRequest toolRequestOf(const std::vector<std::string>& arguments);

// Answers help or version on standard output and tells how that ended. runCommand runs a command
// as the program does; help runs the empty one, which shows the usage box, and writes the
// guide below it when the box was shown to its end. Never touches the process.
RunOutcome answerToolRequest(ToolRequest request, const std::function<RunOutcome(CommandText)>& runCommand);

}  // namespace gleaner
