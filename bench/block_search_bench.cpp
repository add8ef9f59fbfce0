// The search over one piece of a file, as the scanner calls it: a piece of 64 KiB in whole
// blocks of ASCII text in which the phrase is rare or common, or of UTF-8 text with a phrase
// of accented capitals, whose bytes are compared with their neighbours.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "common/upcase_text.h"
#include "scan/block_reader.h"
#include "scan/block_search.h"

namespace {

using gleaner::CandidateFilter;

// Text of words drawn from words; the same bytes on every run.
template <std::size_t wordCount>
std::string makePiece(const char* const (&words)[wordCount]) {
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

// Program-like text with a few recurring words.
const char* const programWords[] = {"if",     "(count", "==", "0)",   "return",   "value;",   "/*",
                                    "the",    "buffer", "is", "full", "*/",       "int",      "size",
                                    "=",      "length", "+",  "1;",   "for",      "while",    "else",
                                    "struct", "Error",  "\n", "\t",   "#include", "<stdio.h>"};

// German, French and Russian words in UTF-8.
const char* const utf8Words[] = {"über",  "Äpfel", "und",  "Straße", "die",   "Größe",  "café", "à",    "la",
                                 "carte", "Île",   "être", "déjà",   "Фильм", "хорошо", "и",    "Хлеб", "\n"};

// plain: the reference block-by-block search; otherwise the fast one with filter.
void searchPiece(benchmark::State& state, const std::string& piece, std::string phrase, bool plain,
                 CandidateFilter filter) {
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
    static const std::string programText = makePiece(programWords);
    static const std::string utf8Text = makePiece(utf8Words);
    const std::tuple<const char*, const std::string*, std::string> cases[] = {
        {"rare", &programText, "QUARTZ LANTERN"},
        {"common", &programText, "RETURN"},
        {"utf8", &utf8Text, gleaner::upcaseText("größe")},
    };
    for (const auto& [kind, piece, phrase] : cases) {
        benchmark::RegisterBenchmark((std::string("plain/") + kind).c_str(), searchPiece, *piece, phrase, true,
                                     CandidateFilter::portable);
        for (const CandidateFilter filter : gleaner::supportedCandidateFilters()) {
            benchmark::RegisterBenchmark((std::string(candidateFilterName(filter)) + "/" + kind).c_str(), searchPiece,
                                         *piece, phrase, false, filter);
        }
    }
    return true;
}();

}  // namespace
