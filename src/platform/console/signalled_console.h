#pragma once

#include "platform/console/pc_console.h"
#include "platform/process/process_signals.h"

namespace gleaner {

// A console of this process itself: its break key is Ctrl+C, as the one owner of the signals
// has seen it.
class SignalledConsole : public PcConsole {
public:
    bool breakRequested() const final { return ProcessSignals::breakRequested(); }
    bool stopRequested() const final { return ProcessSignals::stopRequested(); }
};

}  // namespace gleaner
