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
    // Output in progress goes on; the flags are looked at between items.
    action.sa_flags = SA_RESTART;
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
