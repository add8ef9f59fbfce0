#pragma once

#include <string_view>

namespace gleaner {

// Writes bytes to a non-blocking descriptor on a terminal that may take no output (Ctrl+S, a
// stalled link), so that they are not lost: when they do not fit, the terminal's queued output
// is discarded and they are written again, and a terminal whose output Ctrl+S stopped, which
// then queues nothing, has it started again for them. Never blocks; async-signal-safe.
// The bytes may reach the terminal twice, after a part of them: each sequence in them must set
// a state outright and start with ESC, which cuts short a sequence left unfinished before it.
void writeThroughStall(int terminal, std::string_view bytes) noexcept;

}  // namespace gleaner
