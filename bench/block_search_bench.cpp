// The search over one piece of a file, as the scanner calls it: a piece of 64 KiB in whole
// blocks of text in which the phrase is rare or common.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "scan/block_reader.h"
#include "scan/block_search.h"

namespace {

using gleaner::CandidateFilter;

// Program-like text with a few recurring words; the same bytes on every run.
std::string makePiece() {
    static const char* const words[] = {"if", "(count", "==", "0)", "return", "value;", "/*", "the", "buffer",
                                        "is", "full", "*/", "int", "size", "=", "length", "+", "1;", "for",
                                        "while", "else", "struct", "Error", "\n", "\t", "#include", "<stdio.h>"};
    constexpr std::size_t wordCount = sizeof words / sizeof words[0];
    std::string piece;
    std::size_t state = 12345;
    while (piece.size() < gleaner::BlockReader::defaultPieceSize) {
        state = state * 1103515245 + 12345;
        piece += words[(state >> 16) % wordCount];
        piece += ' ';
    }
    piece.resize(gleaner::BlockReader::defaultPieceSize);
    return piece;
}

// plain: the reference block-by-block search; otherwise the fast one with filter.
void searchPiece(benchmark::State& state, std::string phrase, bool plain, CandidateFilter filter) {
    const std::string piece = makePiece();
    std::vector<std::size_t> found;
    for (auto _ : state) {
        if (plain) {
            gleaner::findMatchingBlocksPlain(piece, phrase, found);
        } else {
            gleaner::findMatchingBlocksUsing(filter, piece, phrase, found);
        }
        benchmark::DoNotOptimize(found.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(piece.size()));
    state.counters["blocks"] = static_cast<double>(found.size());
}

// Only the filters this processor runs are timed, so that no name stands for another filter.
const bool registered = [] {
    const std::pair<const char*, const char*> phrases[] = {{"rare", "QUARTZ LANTERN"}, {"common", "RETURN"}};
    for (const auto& [kind, phrase] : phrases) {
        benchmark::RegisterBenchmark((std::string("plain/") + kind).c_str(), searchPiece, phrase, true,
                                     CandidateFilter::portable);
        for (const CandidateFilter filter : gleaner::supportedCandidateFilters()) {
            benchmark::RegisterBenchmark((std::string(candidateFilterName(filter)) + "/" + kind).c_str(), searchPiece,
                                         phrase, false, filter);
        }
    }
    return true;
}();

}  // namespace
