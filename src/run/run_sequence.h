#pragma once

#include "common/run_state.h"
#include "platform/console/pc_console.h"
#include "platform/dos/dos_services.h"
#include "run/end_run.h"

namespace gleaner {

// The program's main line for one command: the checks in their fixed order, the report file,
// the text colour and the one scanner the command asks for, then the end of the run.
class RunSequence {
public:
    // workers: how many threads read and search files ahead; 1 reads everything on this one.
    RunSequence(PcConsole& console, DosServices& dos, unsigned workers = 1);

    // Runs the command from the start of the screen to the end of the run and answers how it
    // ended; the console is given back, every file closed, and the process left alone.
    RunOutcome run(CommandText command);

private:
    PcConsole& console_;
    DosServices& dos_;
    unsigned workers_;
};

// The whole program: builds the command text from the arguments, runs it on this process's
// console and file system, and ends the process as the run ended (never returns).
int runProgram(int argc, char** argv);

}  // namespace gleaner
