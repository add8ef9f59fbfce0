#pragma once

#include <string_view>

namespace gleaner {

// Ends the process with exit status status, once buffered standard output has been written.
[[noreturn]] void endProcess(int status);

// Ends the process as the break key's signal (SIGINT) does at its default action, so that the
// shell sees an interrupted program (status 130) and a script running it stops too.
[[noreturn]] void endProcessInterrupted();

// Writes line and a line feed to standard error, allocating nothing; an error output that
// cannot take it is ignored.
void writeStandardError(std::string_view line);

}  // namespace gleaner
