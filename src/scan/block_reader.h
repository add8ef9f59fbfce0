#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/aligned_buffer.h"
#include "scan/block_source.h"
#include "scan/scan_block.h"

namespace gleaner {

// Reads the scanned file (its source) in large pieces of whole 70-byte blocks and decides where its scan
// ends. For a file that does not change while it is read, the blocks are exactly those of
// reading 70 bytes at a time until the read position equals the file's length; a file that
// grows is followed to its new end, because the length is asked again whenever a piece is used up.
// A disk is read to the size it gives, a pipe or FIFO until its last writer has closed it.
// A file or disk can be read again from inside the piece given last (readAgainFrom).
class BlockReader {
public:
    // 256 KiB rounded down to whole blocks: large enough that the cost of each read and length
    // query fades, small enough to stay in the processor's cache.
    static constexpr std::size_t defaultPieceSize = 262144 / blockSize * blockSize;

    // pieceSize must be a positive multiple of the block size.
    explicit BlockReader(std::size_t pieceSize = defaultPieceSize);

    // Starts the scan of source from its first byte; source must outlast the scan. A lengthLimit,
    // when given, is where the scan ends even if the file grows beyond it.
    void start(BlockSource& source, std::optional<std::uint64_t> lengthLimit = std::nullopt);
    // The next piece, or nothing once the scan is over. The first piece is always given (empty
    // for an empty file); later pieces are never empty. The view lasts until the next call.
    std::optional<std::string_view> nextPiece();
    // Makes the next piece start offset bytes into the current one, read anew from the file,
    // so that what changed there since is seen; offset must end a block. False, with nothing
    // changed, for a pipe, FIFO or character device: its bytes cannot be read again and do
    // not change once read.
    bool readAgainFrom(std::size_t offset);
    // Whether readAgainFrom reads again: a regular file or a disk.
    bool readsAgain() const { return kind_ == FileKind::regular || kind_ == FileKind::disk; }
    // Goes on from position, up to which the file was read by other means: the next piece
    // starts there, once the length asked anew shows more.
    void resumeAt(std::uint64_t position);
    // Bytes delivered since start.
    std::uint64_t position() const { return position_; }

private:
    std::size_t readCount() const;
    bool atEnd();

    AlignedBuffer buffer_;
    BlockSource* source_ = nullptr;
    std::optional<std::uint64_t> lengthLimit_;
    std::uint64_t position_ = 0;
    std::uint64_t pieceStart_ = 0;  // the file offset of the piece given last
    FileKind kind_ = FileKind::regular;
    bool firstGiven_ = false;
    bool over_ = true;
};

}  // namespace gleaner
