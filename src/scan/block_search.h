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
// order, each once however often the block holds the phrase. Uses the fastest candidate
// filter this processor runs.
void findMatchingBlocks(std::string_view piece, std::string_view phrase, std::vector<std::size_t>& blockStarts);

// The same result as findMatchingBlocks, block by block through an uppercase copy of each
// block: the plain reference that the fast search is held equal to.
void findMatchingBlocksPlain(std::string_view piece, std::string_view phrase, std::vector<std::size_t>& blockStarts);

// How the fast search finds the places where the phrase may begin.
enum class CandidateFilter {
    portable,  // one position at a time, on any processor
    sse2,      // 16 positions at a time
    avx2,      // 32 positions at a time
};

// The filter's name, for benchmarks and test messages ("portable", "sse2", "avx2").
std::string_view candidateFilterName(CandidateFilter filter);

// The filters this processor runs, the portable one first and the fastest last.
std::vector<CandidateFilter> supportedCandidateFilters();

// findMatchingBlocks with the given filter; one this processor does not run is replaced
// by the portable one.
void findMatchingBlocksUsing(CandidateFilter filter, std::string_view piece, std::string_view phrase,
                             std::vector<std::size_t>& blockStarts);

}  // namespace gleaner
