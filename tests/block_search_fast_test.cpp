#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/upcase_text.h"
#include "scan/block_search.h"

namespace gleaner {
namespace {

// Random pieces and phrases from a fixed seed: the same cases on every run.
class RandomCases {
public:
    explicit RandomCases(std::uint32_t seed) : engine_(seed) {}

    std::size_t below(std::size_t bound) { return bound == 0 ? 0 : engine_() % bound; }

    // count bytes of tokens drawn from from; the last one may be cut.
    std::string tokens(std::size_t count, const std::vector<std::string>& from) {
        std::string text;
        while (text.size() < count) text += from[below(from.size())];
        text.resize(count);
        return text;
    }

    // Bytes drawn from alphabet, or from all 256 values when alphabet is empty.
    std::string bytes(std::size_t count, const std::string& alphabet) {
        std::string text(count, '\0');
        for (char& byte : text) {
            byte = alphabet.empty() ? static_cast<char>(below(256)) : alphabet[below(alphabet.size())];
        }
        return text;
    }

    // Whole blocks, and often a short last block as at the end of a file.
    std::size_t pieceSize() {
        const std::size_t blocks = below(7);
        const std::size_t shortBlock = below(2) == 0 ? 0 : below(blockSize);
        return blocks * blockSize + shortBlock;
    }

    // Where to take a phrase of length bytes from a piece of size bytes: anywhere, at the
    // piece's start or end, or across or against a block end.
    std::size_t phraseStart(std::size_t size, std::size_t length) {
        const std::size_t last = size - length;
        switch (below(4)) {
            case 0:
                return below(last + 1);
            case 1:
                return 0;
            case 2:
                return last;
            default: {
                const std::size_t blockEnd = (below(size / blockSize + 1) + 1) * blockSize;
                const std::size_t start = blockEnd - std::min(blockEnd, below(length + 2));
                return std::min(start, last);
            }
        }
    }

private:
    std::mt19937 engine_;
};

// Letters in both cases, the code page 437 pairs, a letter without a capital pair and a blank:
// a small alphabet makes matches frequent, also across blocks.
const std::string caseAlphabet = "aAbB \x84\x8E\x82\x90\x87\x80\x85";

// UTF-8 text: letters in both cases (ASCII, Latin-1, Cyrillic), longer sequences, and the code
// page 437 letters and lone leads and followers among them, so that every byte meets every
// context, sequences cut by block ends included.
const std::vector<std::string> utf8Tokens = {
    "a",
    "A",
    " ",
    "\xC3\xA4",
    "\xC3\x84",
    "\xC3\xA0",
    "\xC3\x80",
    "\xC3\xA7",
    "\xC3\x87",
    "\xC3\xB7",
    "\xC3\x97",
    "\xC3\xAE",
    "\xD0\xA4",
    "\xD0\xA5",
    "\xC2\xA0",
    "\xE2\x94\x84",
    "\xF0\x9F\x98\x80",
    "\x84",
    "\x8E",
    "\x87",
    "\x80",
    "\xA4",
    "\xA0",
    "\xC3",
    "\xE2\x94",
};

// Draws a piece's text: random.bytes over an alphabet, or random.tokens over a token list.
using TextMaker = std::string (*)(RandomCases& random, std::size_t size, int trial);

// The fast search with every filter against the plain one, for phrases of 0 to 80 bytes in
// pieces made by makeText: mostly taken from the piece and uppercased, so that they occur.
void expectAgreementWithThePlainSearch(std::uint32_t seed, TextMaker makeText) {
    RandomCases random(seed);
    std::vector<std::size_t> expected;
    std::vector<std::size_t> found;
    for (std::size_t length = 0; length <= 80; ++length) {
        std::size_t matchingBlocks = 0;
        for (int trial = 0; trial < 300; ++trial) {
            const std::string piece = makeText(random, random.pieceSize(), trial);
            std::string phrase;
            if (piece.size() >= length && trial % 4 != 3) {
                phrase = upcaseText(piece.substr(random.phraseStart(piece.size(), length), length));
            } else {
                // Not uppercased: may hold bytes that no byte uppercases to.
                phrase = makeText(random, length, trial);
            }
            findMatchingBlocksPlain(piece, phrase, expected);
            matchingBlocks += expected.size();
            for (const CandidateFilter filter : supportedCandidateFilters()) {
                found.assign(3, 999);
                findMatchingBlocksUsing(filter, piece, phrase, found);
                if (found != expected) {
                    ADD_FAILURE() << candidateFilterName(filter) << ": length " << length << ", trial " << trial
                                  << ", piece of " << piece.size() << " bytes";
                }
            }
        }
        // The cases are worth something only if matches are among them.
        if (length <= blockSize) {
            EXPECT_GT(matchingBlocks, 0u) << "length " << length;
        }
    }
}

TEST(BlockSearchFast, AgreesWithThePlainSearchOnRandomPieces) {
    expectAgreementWithThePlainSearch(20240611, [](RandomCases& random, std::size_t size, int trial) {
        return random.bytes(size, trial % 3 == 0 ? std::string() : caseAlphabet);
    });
}

TEST(BlockSearchFast, AgreesWithThePlainSearchOnRandomUtf8Text) {
    expectAgreementWithThePlainSearch(
        20250307, [](RandomCases& random, std::size_t size, int) { return random.tokens(size, utf8Tokens); });
}

TEST(BlockSearchFast, EveryByteValueFindsExactlyItsUppercasePreimages) {
    const auto& upcase = upcaseTable();
    std::vector<std::size_t> found;
    for (int phraseByte = 0; phraseByte < 256; ++phraseByte) {
        // Block b of the piece holds byte b, framed by bytes of the same kind, so that
        // candidates appear at every filter lane.
        std::string piece;
        std::vector<std::size_t> expected;
        for (int fileByte = 0; fileByte < 256; ++fileByte) {
            if (upcase[static_cast<std::uint8_t>(fileByte)] == phraseByte) expected.push_back(piece.size());
            piece.append(blockSize, static_cast<char>(fileByte));
        }
        const std::string phrase(3, static_cast<char>(phraseByte));
        for (const CandidateFilter filter : supportedCandidateFilters()) {
            SCOPED_TRACE(std::string(candidateFilterName(filter)) + ", phrase byte " + std::to_string(phraseByte));
            findMatchingBlocksUsing(filter, piece, phrase, found);
            EXPECT_EQ(found, expected);
        }
    }
}

}  // namespace
}  // namespace gleaner
