#pragma once

namespace gleaner {

// The whole program: builds the command text from the arguments, runs it on this process's
// console and file system, and ends the process as the run ended (never returns).
int runProgram(int argc, char** argv);

}  // namespace gleaner
