#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_services.h"

namespace gleaner {

// Where BlockReader's bytes come from: a file opened for the scan, or one another thread opened.
class BlockSource {
public:
    virtual ~BlockSource() = default;

    // Reads up to count bytes from offset; fewer only where the end was found, as the length was
    // last seen (a read that gives part of what it was asked for is read on). Only a regular
    // file or a disk is ever asked for an offset other than where the last read ended.
    virtual std::size_t read(char* buffer, std::size_t count, std::uint64_t offset) = 0;
    // The length now; asked only of a regular file or a disk.
    virtual std::uint64_t length() = 0;
    // A regular file or a disk can be read again at an offset and has a length; a stream ends
    // at its first short read; a character device is read once.
    virtual FileKind kind() = 0;
};

}  // namespace gleaner
