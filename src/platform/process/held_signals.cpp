/*
 * Blocks the given signals, keeping the earlier mask for both waiting and restoring.
 */
#include "platform/process/held_signals.h"

namespace gleaner {

HeldSignals::HeldSignals(std::initializer_list<int> signals) {
    sigset_t held;
    sigemptyset(&held);
    for (const int signalNumber : signals) sigaddset(&held, signalNumber);
    sigprocmask(SIG_BLOCK, &held, &previous_);
    waiting_ = previous_;
    // Signals the caller had already blocked are let in too.
    for (const int signalNumber : signals) sigdelset(&waiting_, signalNumber);
}

// Restores the whole mask, so nested instances must end in reverse order.
HeldSignals::~HeldSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace gleaner
