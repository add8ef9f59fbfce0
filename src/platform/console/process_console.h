#pragma once

#include <memory>

#include "platform/console/pc_console.h"

namespace gleaner {

// The console for this process, chosen by what standard output is: the grid on a terminal of
// 80x25 or more, rows as lines with the terminal's keyboard on a smaller one, plain rows to
// anything else.
std::unique_ptr<PcConsole> openProcessConsole();

}  // namespace gleaner
