#pragma once

#include <string_view>

#include "common/run_state.h"
#include "platform/dos/dos_services.h"
#include "scan/block_scanner.h"

namespace gleaner {

// Scans every file that matches a wildcard pattern.
class WildcardExpander {
public:
    WildcardExpander(const RunState& state, BlockScanner& scanner, DosServices& dos);

    // Scans each match under its display name and returns to the start directory.
    void scanPattern(std::string_view pattern);

private:
    const RunState& state_;
    BlockScanner& scanner_;
    DosServices& dos_;
};

}  // namespace gleaner
