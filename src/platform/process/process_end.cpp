#include "platform/process/process_end.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process/process_signals.h"
#include "platform/process/write_all.h"

namespace gleaner {

void endProcess(int status) {
    std::fflush(nullptr);
    std::exit(status);
}

void endProcessInterrupted() {
    std::fflush(nullptr);
    // The run took the break key for itself; the signal now ends the process as it would have.
    ProcessSignals::endAsSignal(SIGINT);
}

void writeStandardError(std::string_view line) {
    // The line and its end in two writes, with nothing allocated: it may tell of want of memory.
    if (writeAll(STDERR_FILENO, line).error == 0) writeAll(STDERR_FILENO, "\n");
}

}  // namespace gleaner
