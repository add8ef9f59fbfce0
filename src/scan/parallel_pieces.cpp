#include "scan/parallel_pieces.h"

#include <algorithm>
#include <new>
#include <utility>

#include "scan/block_search.h"
#include "scan/match_text.h"

namespace gleaner {

// The match lines' texts are made here, beside the bytes just read (on the main thread each block
// would be a read from another core's cache), and kept in the piece's own buffer.
bool ParallelPieces::Read::read(const Input& input, Result& result) const {
    if (!result.bytes) result.bytes.emplace(pieceSize);
    char* bytes = result.bytes->data();
    result.delivered = file.readAt(bytes, input.count, input.offset);
    const std::string_view content(bytes, result.delivered);
    findMatchingBlocks(content, phrase, result.matches);
    writeMatchTexts(content, result.matches, bytes, result.matchTextEnds);
    return true;
}

std::size_t ParallelPieces::piecesInFlight(std::size_t workers) { return std::min<std::size_t>(2 * workers, 10); }

ParallelPieces::ParallelPieces(ScanWorkers& workers, const OffsetFile& file, std::string_view phrase,
                               std::uint64_t from, std::uint64_t end, std::size_t pieceSize)
    : readAhead_(workers, piecesInFlight(workers.size()), Read{file.reference(), std::string(phrase), pieceSize}),
      nextOffset_(from),
      end_(end),
      pieceSize_(pieceSize) {
    // With none in flight, there is nothing to read at all.
    if (!topUp()) throw std::bad_alloc();
}

bool ParallelPieces::topUp() {
    bool added = false;
    while (!readAhead_.full() && nextOffset_ < end_) {
        try {
            Read::Input& piece = readAhead_.add();
            piece.offset = nextOffset_;
            piece.count = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize_, end_ - nextOffset_));
            nextOffset_ += piece.count;
            added = true;
        } catch (const std::bad_alloc&) {
            // Fewer pieces in flight where memory is short.
            break;
        }
    }
    readAhead_.post();
    return added || readAhead_.size() > 0;
}

std::optional<ScanPiece> ParallelPieces::next() {
    readAhead_.done();
    if (!over_) topUp();
    const std::optional<OrderedReadAhead<Read>::Turn> turn = over_ ? std::nullopt : readAhead_.next();
    if (!turn) {
        over_ = true;
        return std::nullopt;
    }
    const Read::Input& piece = turn->input;
    Read::Result* result = &turn->result;
    if (!turn->read) {
        // As a reading without workers would read it, a failure raised here; but a piece whose
        // room is more than memory gives here ends the pieces, and the reading without workers
        // goes on from where they end, in pieces of its own size.
        try {
            readAhead_.job().read(piece, *result);
        } catch (const std::bad_alloc&) {
            over_ = true;
            return std::nullopt;
        } catch (...) {
            over_ = true;
            throw;
        }
    }
    if (result->delivered < piece.count) over_ = true;
    if (result->delivered == 0 && piece.offset > 0) return std::nullopt;
    const std::size_t textLength = result->matchTextEnds.empty() ? 0 : result->matchTextEnds.back();
    return ScanPiece{piece.offset,
                     result->delivered,
                     &result->matches,
                     {},
                     std::string_view(result->bytes->data(), textLength),
                     &result->matchTextEnds};
}

}  // namespace gleaner
