#include "platform/break_signal.h"

#include <csignal>

namespace gleaner {

namespace {

volatile std::sig_atomic_t breakFlag = 0;
volatile std::sig_atomic_t stopFlag = 0;

extern "C" void onBreakSignal(int) { BreakSignal::notePress(); }

}  // namespace

BreakSignal::BreakSignal() {
    breakFlag = 0;
    stopFlag = 0;
    if (sigaction(SIGINT, nullptr, &previous_) != 0 || previous_.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = onBreakSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a write that a stalled reader holds returns, so that the writer can look
    // at the flags; everything else looks at them between items.
    action.sa_flags = 0;
    installed_ = sigaction(SIGINT, &action, nullptr) == 0;
}

BreakSignal::~BreakSignal() {
    if (installed_) sigaction(SIGINT, &previous_, nullptr);
}

bool BreakSignal::breakRequested() { return breakFlag != 0; }

bool BreakSignal::stopRequested() { return stopFlag != 0; }

void BreakSignal::notePress() {
    if (breakFlag != 0) {
        stopFlag = 1;
    } else {
        breakFlag = 1;
    }
}

}  // namespace gleaner
