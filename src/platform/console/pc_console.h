#pragma once

#include "platform/console/pc_keyboard.h"
#include "platform/console/pc_screen.h"

namespace gleaner {

// The PC's screen and keyboard together, as one backend gives them: they are taken over and
// given back as one. Backends: in memory (tests), plain (standard output is not a terminal),
// terminal.
class PcConsole : public PcScreen, public PcKeyboard {};

}  // namespace gleaner
