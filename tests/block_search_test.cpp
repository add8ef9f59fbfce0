#include "scan/block_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/upcase_text.h"

namespace gleaner {
namespace {

// count filler bytes that hold no letter, so that only the placed text can match.
std::string dots(std::size_t count) { return std::string(count, '.'); }

// piece with text written over it at offset.
std::string placed(std::string piece, std::size_t offset, const std::string& text) {
    piece.replace(offset, text.size(), text);
    return piece;
}

struct SearchCase {
    const char* label;
    std::string piece;
    std::string phrase;  // as the run holds it: uppercased
    std::vector<std::size_t> expected;
};

TEST(BlockSearch, CaseTable) {
    using namespace std::string_literals;
    const std::vector<SearchCase> cases = {
        {"lowercase letters", "xx abc yy", "ABC", {0}},
        {"mixed case", "xx aBc yy", "ABC", {0}},
        {"uppercase", "xx ABC yy", "ABC", {0}},
        {"E acute 82h found by 90h", "caf\x82", "CAF\x90", {0}},
        {"E acute capital 90h found by 90h", "CAF\x90", "CAF\x90", {0}},
        {"a umlaut 84h found by 8Eh",
         "\x84"
         "x",
         "\x8E"
         "X",
         {0}},
        {"a grave 85h finds itself", "voil\x85", "VOIL\x85", {0}},
        {"a grave 85h does not find a", "voila", "VOIL\x85", {}},
        {"A does not find a grave", "voil\x85", "VOILA", {}},
        {"straddling bytes 68 to 71", placed(dots(140), 68, "abcd"), "ABCD", {}},
        {"bytes 70 to 73 in the second block", placed(dots(140), 70, "abcd"), "ABCD", {70}},
        {"last bytes of the first block", placed(dots(140), 66, "abcd"), "ABCD", {0}},
        {"three times in one block, once", placed(dots(140), 80, "abc abc abc"), "ABC", {70}},
        {"several blocks in order", placed(placed(dots(280), 5, "ab"), 215, "AB"), "AB", {0, 210}},
        {"short last block", placed(dots(73), 70, "ab"), "AB", {70}},
        {"phrase of 70 bytes", std::string(140, 'a'), std::string(70, 'A'), {0, 70}},
        {"phrase longer than a block", std::string(140, 'a'), std::string(71, 'A'), {}},
        {"empty phrase, every non-empty block", dots(145), "", {0, 70, 140}},
        {"empty piece, empty phrase", "", "", {}},
        {"empty piece", "", "ABC", {}},
        {"line ends take part in the test", "ab\r\ncd", "B\r\nC", {0}},
        {"line ends are not skipped", "ab\r\ncd", "BC", {}},
        {"NUL is an ordinary byte", "a\0b"s, "A\0B"s, {0}},
        {"NUL does not match anything else", "a b", "A\0B"s, {}},
        {"high bytes match only themselves", "\xC4\xC4\xFF", "\xC4\xFF", {0}},
    };
    std::vector<std::size_t> starts{999};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        findMatchingBlocks(row.piece, row.phrase, starts);
        EXPECT_EQ(starts, row.expected);
    }
}

struct TypedCase {
    const char* label;
    std::string piece;
    std::string typed;  // the phrase as typed, before the uppercase rule
    std::vector<std::size_t> expected;
};

// text inside the first of two blocks, with room around it for every filter's lanes.
std::string amid(const std::string& text) { return placed(dots(140), 30, text); }

// Phrases as a user types them, on a UTF-8 terminal or in code page 437, against text in either
// encoding; the fast search with each filter and the plain one must all give expected.
TEST(BlockSearch, TypedPhrasesInBothEncodings) {
    const std::vector<TypedCase> cases = {
        {"UTF-8 Ç does not find À", amid("\xC3\x80 la carte"), "\xC3\x87", {}},
        {"UTF-8 Ä does not find Î", amid("\xC3\x8Ele"), "\xC3\x84", {}},
        {"UTF-8 ä does not find å", amid("h\xC3\xA5ll"), "\xC3\xA4", {}},
        {"Cyrillic Ф does not find Х", amid("\xD0\xA5"), "\xD0\xA4", {}},
        {"Cyrillic Ф finds itself", amid("\xD0\xA4"), "\xD0\xA4", {0}},
        {"UTF-8 äpfel finds Äpfel", amid("\xC3\x84pfel"), "\xC3\xA4pfel", {0}},
        {"UTF-8 ÄPFEL finds äpfel", amid("\xC3\xA4pfel"), "\xC3\x84PFEL", {0}},
        {"UTF-8 ç finds Ç", amid("\xC3\x87"), "\xC3\xA7", {0}},
        {"UTF-8 ÷ does not find ×", amid("\xC3\x97"), "\xC3\xB7", {}},
        {"code page 437 small a umlaut finds the capital", amid("\x8Epfel"), "\x84pfel", {0}},
        {"80h comes from 87h, 80h and, after C3h, A0h",
         placed(placed(placed(dots(210), 30, "\x87"), 100, "\x80"), 170, "\xC3\xA0"),
         "\x80",
         {0, 70, 140}},
        {"code page 437 e acute after a box character is no letter", amid("\xC4\x82"), "\x90", {}},
        // The test sees one block: a sequence cut by a block end is only its bytes inside.
        {"a follower whose lead ends the block before", placed(dots(140), 69, "\xD0\xA4"), "\xA4", {70}},
        {"a lead whose followers start the next block", placed(dots(140), 68, "\xE2\x94\x84"), "\x94", {0}},
    };
    std::vector<std::size_t> starts;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        const std::string phrase = upcaseText(row.typed);
        findMatchingBlocksPlain(row.piece, phrase, starts);
        EXPECT_EQ(starts, row.expected) << "plain";
        for (const CandidateFilter filter : supportedCandidateFilters()) {
            findMatchingBlocksUsing(filter, row.piece, phrase, starts);
            EXPECT_EQ(starts, row.expected) << candidateFilterName(filter);
        }
    }
}

}  // namespace
}  // namespace gleaner
