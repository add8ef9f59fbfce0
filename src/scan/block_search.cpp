#include "scan/block_search.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "common/upcase_text.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace gleaner {

// Plain block by block: the uppercase copy of each block and one find in it.
void findMatchingBlocksPlain(std::string_view piece, std::string_view phrase, std::vector<std::size_t>& blockStarts) {
    blockStarts.clear();
    if (phrase.size() > blockSize) return;
    for (std::size_t start = 0; start < piece.size(); start += blockSize) {
        if (upcaseText(piece.substr(start, blockSize)).find(phrase) != std::string::npos) blockStarts.push_back(start);
    }
}

// The fast search looks at two bytes of the phrase, the two rarest, at every position of the
// piece at once; only where both may stand (in any letter case) is the whole phrase compared.
namespace {

// How common each byte value is in a mix of text and program files: 10 * log2 of its share
// of 2^24 bytes. Lower is rarer; only the order matters. Sixteen values a row, by byte value.
// clang-format off
constexpr std::array<std::uint8_t, 256> byteScore = {
    201, 163, 149, 144, 144, 141, 136, 134, 156, 164, 184, 131, 135, 132, 153, 157,
    150, 128, 121, 122, 128, 131, 121, 121, 142, 120, 119, 117, 128, 118, 118, 135,
    210, 128, 147, 156, 153, 127, 144, 164, 171, 170, 171, 133, 174, 166, 165, 173,
    163, 163, 157, 149, 148, 150, 150, 136, 150, 147, 159, 163, 153, 153, 152, 120,
    147, 173, 160, 169, 164, 176, 158, 160, 176, 172, 127, 146, 172, 164, 168, 167,
    167, 129, 168, 174, 172, 156, 154, 141, 156, 144, 128, 140, 141, 141, 127, 191,
    133, 186, 165, 181, 180, 196, 176, 168, 172, 188, 131, 161, 182, 174, 189, 185,
    178, 137, 187, 188, 193, 177, 167, 155, 163, 167, 143, 148, 138, 153, 124, 124,
    138, 126, 115, 153, 141, 151, 126, 119, 135, 165, 117, 165, 125, 149, 125, 121,
    130, 114, 113, 113, 122, 118, 112, 114, 126, 113, 112, 112, 117, 112, 112, 114,
    126, 112, 113, 112, 116, 110, 110, 110, 126, 111, 111, 116, 118, 110, 110, 113,
    129, 114, 112, 111, 118, 113, 126, 119, 133, 120, 123, 115, 120, 120, 129, 123,
    149, 139, 126, 135, 134, 127, 129, 141, 137, 130, 121, 116, 122, 119, 118, 118,
    135, 122, 126, 119, 122, 116, 118, 117, 134, 117, 118, 121, 121, 114, 119, 128,
    137, 120, 120, 114, 126, 123, 121, 123, 155, 138, 119, 141, 131, 125, 123, 129,
    140, 119, 125, 123, 122, 117, 132, 129, 141, 123, 123, 124, 130, 127, 138, 175,
};
// clang-format on

// The file bytes that may uppercase to one byte, in some context: on their own, or following
// a lead byte of a UTF-8 sequence. At most three: 80h comes from 80h, 87h and, after C3h, A0h.
struct Preimages {
    static constexpr std::size_t most = 3;
    std::array<std::uint8_t, most> values{};  // unused places repeat the first value
    std::size_t count = 0;

    void add(std::uint8_t value) {
        for (std::size_t at = 0; at < count; ++at) {
            if (values[at] == value) return;
        }
        values[count++] = value;
        for (std::size_t at = count; at < most; ++at) values[at] = values[0];
    }
};

using PreimageTable = std::array<Preimages, 256>;

const PreimageTable& preimageTable() {
    static const PreimageTable table = [] {
        PreimageTable built{};
        for (int byte = 0; byte < 256; ++byte) {
            const auto value = static_cast<std::uint8_t>(byte);
            // A follower uppercases one way after C3h and another after any other lead.
            for (const std::string_view context :
                 {std::string_view(), std::string_view("\xC2"), std::string_view("\xC3")}) {
                std::string text(context);
                text += static_cast<char>(value);
                built[static_cast<std::uint8_t>(upcaseText(text).back())].add(value);
            }
        }
        return built;
    }();
    return table;
}

// Two positions of the phrase and the file bytes that may stand at each.
struct PairFilter {
    std::size_t offset1 = 0;
    std::size_t offset2 = 0;
    Preimages at1;
    Preimages at2;
};

// Sets filter to the phrase's two rarest positions (the same one twice for a single byte).
// False when some phrase byte is no byte's uppercase, so that nothing can match.
bool choosePair(std::string_view phrase, PairFilter& filter) {
    const PreimageTable& preimages = preimageTable();
    int rarest = 1 << 30;
    int nextRarest = 1 << 30;
    for (std::size_t at = 0; at < phrase.size(); ++at) {
        const Preimages& candidates = preimages[static_cast<std::uint8_t>(phrase[at])];
        if (candidates.count == 0) return false;
        int score = 0;
        for (const std::uint8_t value : candidates.values) score = std::max(score, int{byteScore[value]});
        score += 4 * static_cast<int>(candidates.count - 1);  // each further byte value: a little commoner
        if (score < rarest) {
            nextRarest = rarest;
            filter.offset2 = filter.offset1;
            rarest = score;
            filter.offset1 = at;
        } else if (score < nextRarest) {
            nextRarest = score;
            filter.offset2 = at;
        }
    }
    if (phrase.size() == 1) filter.offset2 = filter.offset1;
    filter.at1 = preimages[static_cast<std::uint8_t>(phrase[filter.offset1])];
    filter.at2 = preimages[static_cast<std::uint8_t>(phrase[filter.offset2])];
    return true;
}

// Where the phrase may begin: positions base + i for each set bit i of mask. A mask of 0
// means no candidate is left before the end.
struct Candidates {
    std::size_t base = 0;
    std::uint32_t mask = 0;
    std::size_t width = 1;
};

// Candidate starts are searched in [from, endStart); every start below endStart leaves
// room for the whole phrase in the piece.
using CandidateFinder = Candidates (*)(const char* data, std::size_t from, std::size_t endStart,
                                       const PairFilter& filter);

// How many of each position's preimage values a finder compares: two serve every phrase byte
// but the few capitals with three sources, and keep the loop as short as it ever was.
template <std::size_t Compared>
bool isOneOf(char byte, const Preimages& preimages) {
    const auto value = static_cast<std::uint8_t>(byte);
    for (std::size_t at = 0; at < Compared; ++at) {
        if (value == preimages.values[at]) return true;
    }
    return false;
}

template <std::size_t Compared>
Candidates portableCandidates(const char* data, std::size_t from, std::size_t endStart, const PairFilter& filter) {
    for (std::size_t start = from; start < endStart; ++start) {
        if (isOneOf<Compared>(data[start + filter.offset1], filter.at1) &&
            isOneOf<Compared>(data[start + filter.offset2], filter.at2)) {
            return {start, 1, 1};
        }
    }
    return {endStart, 0, 1};
}

#if defined(__SSE2__)

template <std::size_t Compared>
Candidates sse2Candidates(const char* data, std::size_t from, std::size_t endStart, const PairFilter& filter) {
    __m128i wanted1[Compared];
    __m128i wanted2[Compared];
    for (std::size_t at = 0; at < Compared; ++at) {
        wanted1[at] = _mm_set1_epi8(static_cast<char>(filter.at1.values[at]));
        wanted2[at] = _mm_set1_epi8(static_cast<char>(filter.at2.values[at]));
    }
    const char* bytes1 = data + filter.offset1;
    const char* bytes2 = data + filter.offset2;
    std::size_t base = from;
    for (; base + 16 <= endStart; base += 16) {
        const __m128i block1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes1 + base));
        const __m128i block2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes2 + base));
        __m128i hits1 = _mm_cmpeq_epi8(block1, wanted1[0]);
        __m128i hits2 = _mm_cmpeq_epi8(block2, wanted2[0]);
        for (std::size_t at = 1; at < Compared; ++at) {
            hits1 = _mm_or_si128(hits1, _mm_cmpeq_epi8(block1, wanted1[at]));
            hits2 = _mm_or_si128(hits2, _mm_cmpeq_epi8(block2, wanted2[at]));
        }
        const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(hits1, hits2)));
        if (mask != 0) return {base, mask, 16};
    }
    return portableCandidates<Compared>(data, base, endStart, filter);
}

#endif

#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
#define GLEANER_HAS_AVX2_FILTER 1

template <std::size_t Compared>
__attribute__((target("avx2"))) Candidates avx2Candidates(const char* data, std::size_t from, std::size_t endStart,
                                                          const PairFilter& filter) {
    __m256i wanted1[Compared];
    __m256i wanted2[Compared];
    for (std::size_t at = 0; at < Compared; ++at) {
        wanted1[at] = _mm256_set1_epi8(static_cast<char>(filter.at1.values[at]));
        wanted2[at] = _mm256_set1_epi8(static_cast<char>(filter.at2.values[at]));
    }
    const char* bytes1 = data + filter.offset1;
    const char* bytes2 = data + filter.offset2;
    std::size_t base = from;
    for (; base + 32 <= endStart; base += 32) {
        const __m256i block1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes1 + base));
        const __m256i block2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes2 + base));
        __m256i hits1 = _mm256_cmpeq_epi8(block1, wanted1[0]);
        __m256i hits2 = _mm256_cmpeq_epi8(block2, wanted2[0]);
        for (std::size_t at = 1; at < Compared; ++at) {
            hits1 = _mm256_or_si256(hits1, _mm256_cmpeq_epi8(block1, wanted1[at]));
            hits2 = _mm256_or_si256(hits2, _mm256_cmpeq_epi8(block2, wanted2[at]));
        }
        const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(hits1, hits2)));
        if (mask != 0) return {base, mask, 32};
    }
    return sse2Candidates<Compared>(data, base, endStart, filter);
}

#endif

#if defined(__SSE2__)
constexpr bool sse2Built = true;
#else
constexpr bool sse2Built = false;
#endif

bool avx2Runs() {
#if defined(GLEANER_HAS_AVX2_FILTER)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool runs(CandidateFilter filter) {
    switch (filter) {
        case CandidateFilter::portable:
            return true;
        case CandidateFilter::sse2:
            return sse2Built;
        case CandidateFilter::avx2:
            return avx2Runs();
    }
    return false;
}

template <std::size_t Compared>
CandidateFinder finderComparing(CandidateFilter filter) {
    if (!runs(filter)) return portableCandidates<Compared>;
    switch (filter) {
#if defined(GLEANER_HAS_AVX2_FILTER)
        case CandidateFilter::avx2:
            return avx2Candidates<Compared>;
#endif
#if defined(__SSE2__)
        case CandidateFilter::sse2:
            return sse2Candidates<Compared>;
#endif
        default:
            return portableCandidates<Compared>;
    }
}

CandidateFinder finderFor(CandidateFilter filter, const PairFilter& pair) {
    const bool threeSources = std::max(pair.at1.count, pair.at2.count) == Preimages::most;
    return threeSources ? finderComparing<Preimages::most>(filter) : finderComparing<2>(filter);
}

CandidateFilter fastestFilter() {
    static const CandidateFilter fastest = supportedCandidateFilters().back();
    return fastest;
}

bool holdsPhraseAt(const char* text, std::string_view phrase, const std::array<std::uint8_t, 256>& upcase) {
    for (std::size_t at = 0; at < phrase.size(); ++at) {
        if (upcase[static_cast<std::uint8_t>(text[at])] != static_cast<std::uint8_t>(phrase[at])) return false;
    }
    return true;
}

// holdsPhraseAt with each byte uppercased by its neighbours in the block, so that a sequence cut
// by the block's end counts only as its bytes inside.
bool holdsPhraseInContextAt(std::string_view block, std::size_t offset, std::string_view phrase) {
    for (std::size_t at = 0; at < phrase.size(); ++at) {
        if (upcaseByteAt(block, offset + at) != static_cast<std::uint8_t>(phrase[at])) return false;
    }
    return true;
}

// Whether a phrase needs the bytes around a candidate. Only a byte 80h-BFh uppercases by its
// neighbours, and it always uppercases to one in 80h-BFh: a phrase without such bytes is
// compared by the table alone.
bool needsContext(std::string_view phrase) {
    return std::any_of(phrase.begin(), phrase.end(), [](char byte) {
        const auto value = static_cast<std::uint8_t>(byte);
        return value >= 0x80 && value <= 0xBF;
    });
}

// Each candidate is taken in order. One that would cross its block's end ends the search in
// that block, since every later start in it crosses too; a found phrase ends it as well.
void searchWith(CandidateFilter candidateFilter, std::string_view piece, std::string_view phrase,
                std::vector<std::size_t>& blockStarts) {
    PairFilter filter;
    if (piece.size() < phrase.size() || !choosePair(phrase, filter)) return;
    const CandidateFinder finder = finderFor(candidateFilter, filter);
    const auto& upcase = upcaseTable();
    const bool inContext = needsContext(phrase);
    const char* data = piece.data();
    const std::size_t endStart = piece.size() - phrase.size() + 1;
    std::size_t from = 0;
    while (from < endStart) {
        Candidates found = finder(data, from, endStart, filter);
        if (found.mask == 0) return;
        from = found.base + found.width;
        while (found.mask != 0) {
            const std::size_t start = found.base + static_cast<std::size_t>(__builtin_ctz(found.mask));
            const std::size_t blockStart = start / blockSize * blockSize;
            if (start - blockStart + phrase.size() > blockSize) {
                from = blockStart + blockSize;
                break;
            }
            const bool holds =
                inContext ? holdsPhraseInContextAt(piece.substr(blockStart, blockSize), start - blockStart, phrase)
                          : holdsPhraseAt(data + start, phrase, upcase);
            if (holds) {
                blockStarts.push_back(blockStart);
                from = blockStart + blockSize;
                break;
            }
            found.mask &= found.mask - 1;
        }
    }
}

}  // namespace

std::string_view candidateFilterName(CandidateFilter filter) {
    switch (filter) {
        case CandidateFilter::portable:
            return "portable";
        case CandidateFilter::sse2:
            return "sse2";
        case CandidateFilter::avx2:
            return "avx2";
    }
    return "unknown";
}

std::vector<CandidateFilter> supportedCandidateFilters() {
    std::vector<CandidateFilter> filters;
    for (const CandidateFilter filter : {CandidateFilter::portable, CandidateFilter::sse2, CandidateFilter::avx2}) {
        if (runs(filter)) filters.push_back(filter);
    }
    return filters;
}

void findMatchingBlocksUsing(CandidateFilter filter, std::string_view piece, std::string_view phrase,
                             std::vector<std::size_t>& blockStarts) {
    blockStarts.clear();
    if (phrase.size() > blockSize) return;
    if (phrase.empty()) {
        for (std::size_t start = 0; start < piece.size(); start += blockSize) blockStarts.push_back(start);
        return;
    }
    searchWith(filter, piece, phrase, blockStarts);
}

void findMatchingBlocks(std::string_view piece, std::string_view phrase, std::vector<std::size_t>& blockStarts) {
    findMatchingBlocksUsing(fastestFilter(), piece, phrase, blockStarts);
}

}  // namespace gleaner
