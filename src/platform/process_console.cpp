/*
 * Makes the process's console, a PlainConsole that the caller owns.
 */
#include "platform/pc_console.h"
#include "platform/plain_console.h"

namespace gleaner {

std::unique_ptr<PcConsole> openProcessConsole() { return std::make_unique<PlainConsole>(); }

}  // namespace gleaner
