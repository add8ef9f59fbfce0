#include "scan/match_text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace gleaner {

namespace {

constexpr std::uint64_t eachByte(std::uint8_t value) { return 0x0101010101010101ULL * value; }

// The top bit of every byte of word that lies between 1 and 14, eight bytes at once: for a byte
// below 80h, its low seven bits are below 15 and above 0; none of the sums carries into the
// next byte.
std::uint64_t layoutBytesIn(std::uint64_t word) {
    const std::uint64_t low = word & eachByte(0x7F);
    return (eachByte(127 + 15) - low) & ~word & (low + eachByte(127 - 0)) & eachByte(0x80);
}

// Which byte of the eight the lowest mark stands for, in memory order.
std::size_t firstMarkedByte(std::uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    } else {
        return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
    }
}

std::uint64_t withoutFirstMark(std::uint64_t marks, std::size_t byte) {
    if constexpr (std::endian::native == std::endian::little) {
        return marks & (marks - 1);
    } else {
        return marks & ~(std::uint64_t{0x80} << (8 * (7 - byte)));
    }
}

}  // namespace

// Most blocks of text hold a line end or two: the kept runs between them are copied whole, and
// the bytes to drop are found eight at a time.
std::string_view matchText(std::string_view block, std::array<char, blockSize>& text) {
    block = block.substr(0, blockSize);
    std::size_t length = 0;
    std::size_t runStart = 0;
    const auto keepRunTo = [&](std::size_t end) {
        std::memcpy(text.data() + length, block.data() + runStart, end - runStart);
        length += end - runStart;
    };
    for (std::size_t at = 0; at < block.size(); at += 8) {
        std::uint64_t word = 0;  // a short last word ends in zero bytes, which are kept
        std::memcpy(&word, block.data() + at, std::min<std::size_t>(8, block.size() - at));
        for (std::uint64_t marks = layoutBytesIn(word); marks != 0;) {
            const std::size_t byte = firstMarkedByte(marks);
            keepRunTo(at + byte);
            runStart = at + byte + 1;
            marks = withoutFirstMark(marks, byte);
        }
    }
    keepRunTo(block.size());
    return {text.data(), length};
}

}  // namespace gleaner
