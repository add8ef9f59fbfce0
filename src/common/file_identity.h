#pragma once

#include <cstdint>

namespace gleaner {

// The same file on disk, whatever name reached it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

}  // namespace gleaner
