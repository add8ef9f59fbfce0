#include "scan/block_search.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "scan/upcase_text.h"

namespace gleaner {

// Plain block by block: the uppercase copy of each block and one find in it.
void findMatchingBlocks(std::string_view piece, std::string_view phrase, std::vector<std::size_t>& blockStarts) {
    blockStarts.clear();
    if (phrase.size() > blockSize) return;
    const auto& upcase = upcaseTable();
    std::array<char, blockSize> copy{};
    for (std::size_t start = 0; start < piece.size(); start += blockSize) {
        const std::string_view block = piece.substr(start, blockSize);
        std::transform(block.begin(), block.end(), copy.begin(),
                       [&upcase](char byte) { return static_cast<char>(upcase[static_cast<std::uint8_t>(byte)]); });
        if (std::string_view(copy.data(), block.size()).find(phrase) != std::string_view::npos) {
            blockStarts.push_back(start);
        }
    }
}

}  // namespace gleaner
