#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/aligned_buffer.h"
#include "platform/dos/offset_file.h"
#include "scan/ordered_read_ahead.h"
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
    // one ending at end; file is the main thread's, kept open until this goes. phrase is already
    // uppercased. Fewer pieces are read at once where memory is short; std::bad_alloc where not
    // even one can be had.
    ParallelPieces(ScanWorkers& workers, const OffsetFile& file, std::string_view phrase, std::uint64_t from,
                   std::uint64_t end, std::size_t pieceSize);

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
    // One piece's read: the file's bytes at its offset, and the matching blocks in them.
    struct Read {
        struct Input {
            std::uint64_t offset = 0;
            std::size_t count = 0;
        };
        struct Result {
            // Made at the piece's first read, kept as the slot is filled again.
            std::optional<AlignedBuffer> bytes;
            std::vector<std::size_t> matches;
            std::vector<std::uint32_t> matchTextEnds;
            std::size_t delivered = 0;
            void clear() {}
        };
        OffsetFileRef file;
        std::string phrase;
        std::size_t pieceSize;
        bool read(const Input& input, Result& result) const;
        void onWorker() const {}
        // A piece's read is long: the main thread, which takes the signals, waits in a call
        // they end rather than in a read of its own.
        static constexpr bool mainThreadTakesJobs = false;
    };

    // Adds pieces up to the bound; false where not one could be added, memory short.
    bool topUp();

    OrderedReadAhead<Read> readAhead_;
    std::uint64_t nextOffset_;
    std::uint64_t end_;
    std::size_t pieceSize_;
    bool over_ = false;
};

}  // namespace gleaner
