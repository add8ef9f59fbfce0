#pragma once

#include <string_view>

namespace gleaner {

// What a Linux shell's user needs beyond the usage box: how to quote the command text, the
// drives, the exit statuses and the environment. Plain text in lines of at most 79 columns,
// each ended by a line feed; shown below the box by --help.
std::string_view shellGuide();

}  // namespace gleaner
