#pragma once

#include <cstdio>
#include <cstdlib>

namespace gleaner::fuzz {

// Ends the fuzz run as a crash, naming the broken promise, so the fuzzer keeps the input.
inline void require(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

}  // namespace gleaner::fuzz
