#pragma once

#include <signal.h>

namespace gleaner {

// Ctrl+C (SIGINT) as the break key, for as long as an instance lives. The handler only sets
// flags: the first press requests a break, a further press while it is pending requests a stop.
// A SIGINT that was ignored when the instance was made (a background job) stays ignored.
class BreakSignal {
public:
    // Clears both requests and catches SIGINT.
    BreakSignal();
    // Gives SIGINT back the handling it had before.
    ~BreakSignal();
    BreakSignal(const BreakSignal&) = delete;
    BreakSignal& operator=(const BreakSignal&) = delete;

    // Whether the break key has been pressed; acting on it ends the run, so nothing clears it.
    static bool breakRequested();
    // Whether it was pressed again while the break was pending.
    static bool stopRequested();
    // Counts one press of the break key, as the handler does (for a break key read as a byte).
    static void notePress();

private:
    struct sigaction previous_ {};
    bool installed_ = false;
};

}  // namespace gleaner
