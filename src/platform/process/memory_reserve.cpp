#include "platform/process/memory_reserve.h"

#include <cstdlib>
#include <new>

namespace gleaner {

namespace {

// Room for the exception itself, the standard-error line and the give-back of the screen.
constexpr std::size_t reserveSize = 65536;

void* reserve = nullptr;

void releaseReserve() {
    std::free(reserve);
    reserve = nullptr;
    // From here on a failed allocation raises std::bad_alloc by itself.
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

}  // namespace

bool reserveMemoryForTheEnd() {
    reserve = std::malloc(reserveSize);
    if (reserve == nullptr) return false;
    std::set_new_handler(releaseReserve);
    return true;
}

}  // namespace gleaner
