#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "scan/scan_block.h"

namespace gleaner {

// The search over one piece of a scanned file. A piece is a run of 70-byte blocks, of which
// only the last may be shorter. A block matches when phrase (already uppercased) lies wholly
// inside the block's uppercase copy: an empty block never matches, an empty phrase matches
// every other block, a phrase longer than a block never matches.
//
// Replaces blockStarts with the offsets within piece of the matching blocks, in increasing
// order, each once however often the block holds the phrase.
void findMatchingBlocks(std::string_view piece, std::string_view phrase, std::vector<std::size_t>& blockStarts);

}  // namespace gleaner
