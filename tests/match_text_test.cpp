#include "scan/match_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace gleaner {
namespace {

std::string plainRule(std::string_view block) {
    std::string kept;
    for (const char byte : block.substr(0, blockSize)) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 1 || value > 14) kept += byte;
    }
    return kept;
}

TEST(MatchText, DropsBytesOneToFourteenAnywhere) {
    std::array<char, blockSize> text{};
    // Every byte value at every place of a whole block and of short last blocks.
    for (const std::size_t size : {std::size_t{70}, std::size_t{69}, std::size_t{9}, std::size_t{8}, std::size_t{1}}) {
        for (std::size_t at = 0; at < size; ++at) {
            for (int value = 0; value < 256; ++value) {
                std::string block(size, 'a');
                block[at] = static_cast<char>(value);
                ASSERT_EQ(matchText(block, text), plainRule(block)) << "size " << size << " at " << at << " " << value;
            }
        }
    }
    EXPECT_EQ(matchText("", text), "");
    EXPECT_EQ(matchText(std::string(blockSize, '\n'), text), "");
    // Longer input: only the first block counts.
    EXPECT_EQ(matchText(std::string(blockSize, 'x') + "yz", text), std::string(blockSize, 'x'));

    // Runs of every kind, many layout bytes to a block.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, 40);
    for (int round = 0; round < 20000; ++round) {
        std::string block(blockSize, ' ');
        for (char& byte : block) {
            const int choice = pick(random);
            byte = static_cast<char>(choice < 15 ? choice : choice < 30 ? 'a' + choice : 0x70 + 4 * choice);
        }
        ASSERT_EQ(matchText(block, text), plainRule(block));
    }
}

}  // namespace
}  // namespace gleaner
