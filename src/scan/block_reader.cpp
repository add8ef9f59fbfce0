#include "scan/block_reader.h"

#include <algorithm>

namespace gleaner {

BlockReader::BlockReader(std::size_t pieceSize) : buffer_(pieceSize) {}

void BlockReader::start(BlockSource& source, std::optional<std::uint64_t> lengthLimit) {
    source_ = &source;
    lengthLimit_ = lengthLimit;
    position_ = 0;
    pieceStart_ = 0;
    kind_ = source.kind();
    firstGiven_ = false;
    over_ = false;
}

std::optional<std::string_view> BlockReader::nextPiece() {
    if (over_) return std::nullopt;
    // A stream has no length: its end is the short read that it ends with.
    if (firstGiven_ && kind_ != FileKind::stream && atEnd()) {
        over_ = true;
        return std::nullopt;
    }
    const std::size_t count = readCount();
    pieceStart_ = position_;
    const std::size_t delivered = count == 0 ? 0 : source_->read(buffer_.data(), count, position_);
    position_ += delivered;
    // A character device has no end: its one read is all of it. A stream is read in whole
    // pieces, waited for, and comes short only where its last writer has closed it.
    if (kind_ == FileKind::characterDevice || (kind_ == FileKind::stream && delivered < count)) over_ = true;
    // After the first piece a read that delivers nothing ends the scan, whatever the length
    // says: a file truncated while it is read, or one whose size is not its content (/proc).
    if (firstGiven_ && delivered == 0) {
        over_ = true;
        return std::nullopt;
    }
    firstGiven_ = true;
    return std::string_view(buffer_.data(), delivered);
}

void BlockReader::resumeAt(std::uint64_t position) {
    position_ = position;
    pieceStart_ = position;
    firstGiven_ = true;
}

bool BlockReader::readAgainFrom(std::size_t offset) {
    if (!readsAgain()) return false;
    position_ = pieceStart_ + offset;
    return true;
}

std::size_t BlockReader::readCount() const {
    if (!lengthLimit_) return buffer_.size();
    const std::uint64_t left = *lengthLimit_ > position_ ? *lengthLimit_ - position_ : 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
}

bool BlockReader::atEnd() {
    std::uint64_t length = source_->length();
    if (lengthLimit_) length = std::min(length, *lengthLimit_);
    return length == position_;
}

}  // namespace gleaner
