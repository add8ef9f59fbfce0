#pragma once

#include <array>
#include <string_view>

#include "scan/scan_block.h"

namespace gleaner {

// The block as a match line shows it: bytes 1 to 14 (tab, line ends, form feed...) removed,
// written into text. The block holds at most blockSize bytes.
std::string_view matchText(std::string_view block, std::array<char, blockSize>& text);

}  // namespace gleaner
