/*
 * Passes block reads to one open file, keeping track of the position itself.
 */
#include "scan/dos_file_source.h"

namespace gleaner {

void DosFileSource::use(FileNumber file) {
    file_ = file;
    kind_ = files_.fileKind(file);
    position_ = 0;
}

std::size_t DosFileSource::read(char* buffer, std::size_t count, std::uint64_t offset) {
    // Streams and devices, read on in sequence, never need this seek.
    if (offset != position_) files_.seek(file_, offset);
    const std::size_t delivered = files_.readBytes(file_, buffer, count);
    position_ = offset + delivered;
    return delivered;
}

}  // namespace gleaner
