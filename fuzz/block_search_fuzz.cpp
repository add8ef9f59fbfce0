// The fast block search against the plain reference, with every candidate filter this
// processor runs, over a piece and a phrase taken from the input. The seeds hold UTF-8 and
// code page 437 text side by side, with sequences cut by block ends, since there a byte's
// uppercase depends on its neighbours.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/upcase_text.h"
#include "fuzz_check.h"
#include "scan/block_search.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace gleaner;
    if (size < 3) return 0;
    // Byte 0: the phrase's length (up to a little more than a block); bytes 1 and 2: where in
    // the piece it is copied from, so that most phrases occur; the rest is the piece.
    const std::size_t phraseLength = data[0] % (blockSize + 8);
    const std::size_t phraseFrom = static_cast<std::size_t>(data[1]) << 8 | data[2];
    // The piece is copied to a buffer of its exact size, so a read past its end is caught.
    const std::vector<char> buffer(data + 3, data + size);
    const std::string_view piece(buffer.data(), buffer.size());
    const std::string phrase =
        upcaseText(piece.empty() ? std::string_view() : piece.substr(phraseFrom % piece.size(), phraseLength));

    std::vector<std::size_t> expected;
    findMatchingBlocksPlain(piece, phrase, expected);
    std::vector<std::size_t> found;
    findMatchingBlocks(piece, phrase, found);
    fuzz::require(found == expected, "the fast search finds the blocks the plain one finds");
    for (const CandidateFilter filter : supportedCandidateFilters()) {
        findMatchingBlocksUsing(filter, piece, phrase, found);
        fuzz::require(found == expected, "every filter finds the blocks the plain one finds");
    }
    return 0;
}
