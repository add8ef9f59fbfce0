#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace gleaner {

// The vocabulary of the DOS file services that their host side shares.

// readWrite writes only at the end of the file (append mode), so that runs writing to one file
// at once never write over each other.
enum class FileAccess { readOnly, readWrite };

enum class SearchAttributes {
    normalAndHidden,  // the existence test of the command line and the wildcard expansion
    normalOnly,       // the search list's tests
};

// Where a name handed to openExisting is resolved.
enum class OpenBase {
    currentDirectory,     // against the current directory of the drive the name names
    lastSearchDirectory,  // against the directory that the last findFirst searched
};

// An open file's number: a type of its own, so that no count or descriptor passes for one.
enum class FileNumber : int {};

// What an open file is, as far as reading it to its end goes.
enum class FileKind {
    regular,          // read up to its length, asked anew as it grows
    disk,             // a block device: read up to the size the device gives
    stream,           // a pipe or FIFO: read until its last writer has closed it
    characterDevice,  // CON, NUL, a terminal, /dev/zero...: one read is all of it
};

// What a read does while it waits on a stream for bytes: told how many bytes the read has given
// so far, it answers how long the wait may last before it is asked again (nothing: until bytes come).
using StreamWait = std::function<std::optional<std::chrono::steady_clock::duration>(std::uint64_t bytesInHand)>;

}  // namespace gleaner
