#pragma once

#include <cstddef>

namespace gleaner {

// Every scanned file is cut into blocks of this many bytes at offsets 0, 70, 140 ...
inline constexpr std::size_t blockSize = 70;

}  // namespace gleaner
