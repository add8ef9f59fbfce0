#include "scan/parallel_pieces.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "common/aligned_buffer.h"
#include "scan/block_search.h"
#include "scan/match_text.h"

namespace gleaner {

struct ParallelPieces::Shared {
    std::shared_ptr<OffsetFile> file;
    std::string phrase;
    std::atomic<bool> dropped{false};
};

struct ParallelPieces::Slot {
    explicit Slot(std::size_t size) : bytes(size) {}
    AlignedBuffer bytes;
    std::vector<std::size_t> matches;
    std::vector<std::uint32_t> matchTextEnds;
    std::uint64_t offset = 0;
    std::size_t count = 0;
    std::size_t delivered = 0;
    bool failed = false;  // not read by a worker: it is read at its turn
    ResultReady ready;
};

// The match lines' texts are made here, beside the bytes just read (on the main thread each block
// would be a read from another core's cache), and kept in the piece's own buffer.
void ParallelPieces::readPiece(const Shared& shared, Slot& slot) {
    slot.delivered = shared.file->readAt(slot.bytes.data(), slot.count, slot.offset);
    const std::string_view bytes(slot.bytes.data(), slot.delivered);
    findMatchingBlocks(bytes, shared.phrase, slot.matches);
    writeMatchTexts(bytes, slot.matches, slot.bytes.data(), slot.matchTextEnds);
}

std::size_t ParallelPieces::piecesInFlight(std::size_t workers) { return std::min<std::size_t>(2 * workers, 10); }

ParallelPieces::ParallelPieces(ScanWorkers& workers, std::shared_ptr<OffsetFile> file, std::string_view phrase,
                               std::uint64_t from, std::uint64_t end, std::size_t pieceSize)
    : workers_(workers), shared_(std::make_shared<Shared>()), nextOffset_(from), end_(end), pieceSize_(pieceSize) {
    shared_->file = std::move(file);
    shared_->phrase = phrase;
    const std::size_t slots = piecesInFlight(workers.size());
    for (std::size_t i = 0; i < slots && nextOffset_ < end_; ++i) {
        try {
            post(std::make_shared<Slot>(pieceSize_));
        } catch (const std::bad_alloc&) {
            // Fewer pieces in flight where memory is short; with none in flight, nothing is left
            // for a worker to let go of.
            if (inFlight_.empty()) throw;
            break;
        }
    }
}

ParallelPieces::~ParallelPieces() {
    shared_->dropped = true;
    // A worker on a descriptor table of its own cannot close the file's descriptor, which is in
    // the process's table: the last hold on the file is let go of here, once every task has let
    // go of its own.
    for (const std::shared_ptr<Slot>& slot : inFlight_) slot->ready.wait();
}

// Raises std::bad_alloc, with nothing posted, only where the slot cannot be put in flight.
void ParallelPieces::post(const std::shared_ptr<Slot>& slot) {
    slot->offset = nextOffset_;
    slot->count = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize_, end_ - nextOffset_));
    slot->delivered = 0;
    slot->failed = false;
    slot->ready.reset();
    inFlight_.push_back(slot);
    nextOffset_ += slot->count;
    try {
        workers_.post([shared = shared_, slot]() mutable {
            if (!shared->dropped) {
                try {
                    readPiece(*shared, *slot);
                } catch (...) {
                    // Out of memory on this worker, say: none of the run's business yet.
                    slot->failed = true;
                }
            }
            shared.reset();
            slot->ready.set();
        });
    } catch (const std::bad_alloc&) {
        slot->failed = true;
        slot->ready.set();
    }
}

std::optional<ScanPiece> ParallelPieces::next() {
    if (given_ && !over_ && nextOffset_ < end_) post(given_);
    given_.reset();
    if (over_ || inFlight_.empty()) {
        over_ = true;
        return std::nullopt;
    }
    std::shared_ptr<Slot> slot = std::move(inFlight_.front());
    inFlight_.pop_front();
    slot->ready.wait();
    if (slot->failed) {
        // As a reading without workers would read it, a failure raised here; but a piece whose
        // room is more than memory gives here ends the pieces, and the reading without workers
        // goes on from where they end, in pieces of its own size.
        try {
            readPiece(*shared_, *slot);
        } catch (const std::bad_alloc&) {
            over_ = true;
            return std::nullopt;
        } catch (...) {
            over_ = true;
            throw;
        }
    }
    if (slot->delivered < slot->count) over_ = true;
    if (slot->delivered == 0 && slot->offset > 0) return std::nullopt;
    given_ = std::move(slot);
    const std::size_t textLength = given_->matchTextEnds.empty() ? 0 : given_->matchTextEnds.back();
    return ScanPiece{given_->offset,
                     given_->delivered,
                     &given_->matches,
                     {},
                     std::string_view(given_->bytes.data(), textLength),
                     &given_->matchTextEnds};
}

}  // namespace gleaner
