#include "scan/match_text.h"

#include <cstdint>
#include <cstring>

namespace gleaner {

namespace {

constexpr std::uint64_t eachByte(std::uint8_t value) { return 0x0101010101010101ULL * value; }

// Whether any byte of word lies between 1 and 14, eight bytes at once: for a byte below 80h,
// its low seven bits are below 15 and above 0; none of the sums carries into the next byte.
bool holdsLayoutBytes(std::uint64_t word) {
    const std::uint64_t low = word & eachByte(0x7F);
    return ((eachByte(127 + 15) - low) & ~word & (low + eachByte(127)) & eachByte(0x80)) != 0;
}

}  // namespace

// Most eight-byte runs of a text hold no line end and are copied whole; the others go a byte at
// a time, every byte copied and only a kept one moving the end on, so that no branch depends on
// the bytes themselves.
std::string_view matchText(std::string_view block, std::array<char, blockSize>& text) {
    block = block.substr(0, blockSize);
    std::size_t length = 0;
    const auto keep = [&](char byte) {
        text[length] = byte;
        length += static_cast<std::uint8_t>(byte - 1) >= 14 ? 1 : 0;
    };
    std::size_t at = 0;
    for (; at + 8 <= block.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, block.data() + at, 8);
        if (holdsLayoutBytes(word)) {
            for (std::size_t i = 0; i < 8; ++i) keep(block[at + i]);
        } else {
            std::memcpy(text.data() + length, &word, 8);
            length += 8;
        }
    }
    for (; at < block.size(); ++at) keep(block[at]);
    return {text.data(), length};
}

std::size_t writeMatchTexts(std::string_view bytes, const std::vector<std::size_t>& matches, char* out,
                            std::vector<std::uint32_t>& ends) {
    ends.clear();
    std::array<char, blockSize> text{};
    std::size_t written = 0;
    for (const std::size_t start : matches) {
        const std::string_view cleaned = matchText(bytes.substr(start, blockSize), text);
        std::memcpy(out + written, cleaned.data(), cleaned.size());
        written += cleaned.size();
        ends.push_back(static_cast<std::uint32_t>(written));
    }
    return written;
}

}  // namespace gleaner
