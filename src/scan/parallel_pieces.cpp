#include "scan/parallel_pieces.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include "common/aligned_buffer.h"
#include "scan/block_search.h"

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
    std::uint64_t offset = 0;
    std::size_t count = 0;
    std::size_t delivered = 0;
    std::exception_ptr failure;
    ResultReady ready;
};

std::size_t ParallelPieces::piecesInFlight(std::size_t workers) { return std::min<std::size_t>(2 * workers, 10); }

ParallelPieces::ParallelPieces(ScanWorkers& workers, std::shared_ptr<OffsetFile> file, std::string_view phrase,
                               std::uint64_t from, std::uint64_t end, std::size_t pieceSize)
    : workers_(workers), shared_(std::make_shared<Shared>()), nextOffset_(from), end_(end), pieceSize_(pieceSize) {
    shared_->file = std::move(file);
    shared_->phrase = phrase;
    const std::size_t slots = piecesInFlight(workers.size());
    for (std::size_t i = 0; i < slots && nextOffset_ < end_; ++i) post(std::make_shared<Slot>(pieceSize_));
}

ParallelPieces::~ParallelPieces() { shared_->dropped = true; }

void ParallelPieces::post(const std::shared_ptr<Slot>& slot) {
    slot->offset = nextOffset_;
    slot->count = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize_, end_ - nextOffset_));
    slot->delivered = 0;
    slot->failure = nullptr;
    slot->ready.reset();
    nextOffset_ += slot->count;
    inFlight_.push_back(slot);
    workers_.post([shared = shared_, slot] {
        if (!shared->dropped) {
            try {
                slot->delivered = shared->file->readAt(slot->bytes.data(), slot->count, slot->offset);
                findMatchingBlocks(std::string_view(slot->bytes.data(), slot->delivered), shared->phrase,
                                   slot->matches);
            } catch (...) {
                slot->failure = std::current_exception();
            }
        }
        slot->ready.set();
    });
}

std::optional<ParallelPieces::Piece> ParallelPieces::next() {
    if (given_ && !over_ && nextOffset_ < end_) post(given_);
    given_.reset();
    if (over_ || inFlight_.empty()) {
        over_ = true;
        return std::nullopt;
    }
    std::shared_ptr<Slot> slot = std::move(inFlight_.front());
    inFlight_.pop_front();
    slot->ready.wait();
    if (slot->failure) {
        over_ = true;
        std::rethrow_exception(slot->failure);
    }
    const bool shortened = slot->delivered < slot->count;
    if (shortened) over_ = true;
    if (slot->delivered == 0 && slot->offset > 0) return std::nullopt;
    given_ = std::move(slot);
    return Piece{given_->offset, std::string_view(given_->bytes.data(), given_->delivered), &given_->matches,
                 shortened};
}

}  // namespace gleaner
