#pragma once

#include "common/run_state.h"
#include "platform/dos/dos_services.h"
#include "scan/block_scanner.h"

namespace gleaner {

// Scans every file that matches the wildcard pattern in targetSpec.
class WildcardExpander {
public:
    WildcardExpander(RunState& state, BlockScanner& scanner, DosServices& dos);

    // Scans each match under its display name and returns to the start directory.
    void scanPattern();

private:
    RunState& state_;
    BlockScanner& scanner_;
    DosServices& dos_;
};

}  // namespace gleaner
