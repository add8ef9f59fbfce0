#pragma once

#include <signal.h>

#include <initializer_list>

namespace gleaner {

// Holds signals off from the test of a flag their handler sets until the wait that lets them
// in (ppoll, sigsuspend), so that one that comes in between ends the wait instead of being
// missed. The mask of before comes back when the instance ends.
class HeldSignals {
public:
    explicit HeldSignals(std::initializer_list<int> signals);
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    // The mask to wait with: the one of before, the held signals let in.
    const sigset_t* waitMask() const { return &waiting_; }

private:
    sigset_t previous_{};
    sigset_t waiting_{};
};

}  // namespace gleaner
