#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "scan/scan_block.h"

namespace gleaner {

// The block as a match line shows it: bytes 1 to 14 (tab, line ends, form feed...) removed,
// written into text. The block holds at most blockSize bytes.
std::string_view matchText(std::string_view block, std::array<char, blockSize>& text);

// Writes the texts of the matching blocks of bytes, which start at matches, one after another
// from out, and where each ends into ends; returns the bytes written. out may be bytes itself: a
// text is never longer than its block, and the blocks lie in order at multiples of the block size,
// so a text is written over bytes already used.
std::size_t writeMatchTexts(std::string_view bytes, const std::vector<std::size_t>& matches, char* out,
                            std::vector<std::uint32_t>& ends);

}  // namespace gleaner
