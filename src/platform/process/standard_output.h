#pragma once

#include <string_view>

namespace gleaner {

// Writes text to standard output as it is, all of it; throws RunError 61 when the disk is full
// and 57 for any other refusal, naming "standard output".
void writeStandardOutput(std::string_view text);

// Whether what the screen says may go unseen unless standard error tells it too: standard output
// is no terminal, and standard error is not the very file standard output writes to.
bool screenNeedsStandardError();

}  // namespace gleaner
