#pragma once

#include <cstdint>

namespace gleaner {

// What a missing entry (ENOENT) means where it was met.
enum class Missing {
    file,  // the last component of a name: file not found (53)
    path,  // a directory part: path not found (76)
};

// The run error number for the host's answer errnoValue; 51 for one without a number of its own.
std::uint16_t errorNumberForErrno(int errnoValue, Missing missing = Missing::file);

}  // namespace gleaner
