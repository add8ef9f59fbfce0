#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "scan/scan_block.h"

namespace gleaner {

// A piece of a scanned file and its matching blocks, as the scan shows them.
struct ScanPiece {
    std::uint64_t offset = 0;                           // in the file
    std::size_t length = 0;                             // of the bytes read
    const std::vector<std::size_t>* matches = nullptr;  // where each matching block starts in the piece
    // The piece's bytes, from which the match lines' texts are made as they are shown; or, where a
    // worker made the texts beside the bytes it read, the texts one after another and where each ends.
    std::string_view bytes;
    std::string_view matchTexts;
    const std::vector<std::uint32_t>* matchTextEnds = nullptr;

    // Where in the file the matching block i ends.
    std::uint64_t blockEnd(std::size_t i) const {
        const std::size_t start = (*matches)[i];
        return offset + start + std::min(blockSize, length - start);
    }
};

}  // namespace gleaner
