#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/offset_file.h"
#include "scan/scan_block.h"
#include "scan/scan_piece.h"
#include "scan/scan_workers.h"

namespace gleaner {

// The pieces of a regular file between two offsets, read at their offsets and searched by the
// workers, several at once, and given back in file order with their matching blocks.
class ParallelPieces {
public:
    // The size of the pieces a scan gives the workers: 1 MiB rounded down to whole blocks. A
    // piece read costs a worker's wake-up and a hand-over to the main thread, which at the reader's
    // own 256 KiB cost more than the read itself once many workers share the file.
    static constexpr std::size_t workerPieceSize = 1048576 / blockSize * blockSize;

    // The pieces are pieceSize bytes (a multiple of the block size) from offset from, the last
    // one ending at end. phrase is already uppercased. Fewer pieces are read at once where memory
    // is short; std::bad_alloc where not even one can be had.
    ParallelPieces(ScanWorkers& workers, std::shared_ptr<OffsetFile> file, std::string_view phrase, std::uint64_t from,
                   std::uint64_t end, std::size_t pieceSize);
    // Waits for the pieces still in flight, dropped unread where their reading has not begun,
    // so that the file is let go of on this thread. The workers must still be running.
    ~ParallelPieces();
    ParallelPieces(const ParallelPieces&) = delete;
    ParallelPieces& operator=(const ParallelPieces&) = delete;

    // The next piece in file order, its match lines' texts made (they last until the next call);
    // nothing after the last, after one that the file ended inside,
    // and in place of an empty piece past the first. A piece that no worker could read (a failed
    // read, memory short on the worker) is read here, in its turn, and a failure then raised;
    // where memory is short here too, nothing, and the pieces end before it.
    std::optional<ScanPiece> next();

    // How many pieces are read at once by that many workers: enough to keep each busy while
    // the main thread reports, few enough to bound memory (ten pieces of 1 MiB at most).
    static std::size_t piecesInFlight(std::size_t workers);

private:
    struct Shared;
    struct Slot;
    void post(const std::shared_ptr<Slot>& slot);
    static void readPiece(const Shared& shared, Slot& slot);

    ScanWorkers& workers_;
    std::shared_ptr<Shared> shared_;
    std::uint64_t nextOffset_;
    std::uint64_t end_;
    std::size_t pieceSize_;
    std::deque<std::shared_ptr<Slot>> inFlight_;
    std::shared_ptr<Slot> given_;
    bool over_ = false;
};

}  // namespace gleaner
