#include "platform/process/memory_reserve.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace gleaner {

namespace {

// Room for the exception itself, the standard-error line and the give-back of the screen.
constexpr std::size_t reserveSize = 65536;

std::atomic<void*> reserve{nullptr};

void releaseReserve() {
    // Taken by whichever thread fails first: threads that fail at once free it once.
    std::free(reserve.exchange(nullptr));
    // From here on a failed allocation raises std::bad_alloc by itself.
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

}  // namespace

bool reserveMemoryForTheEnd() {
    void* const taken = std::malloc(reserveSize);
    if (taken == nullptr) return false;
    reserve.store(taken);
    std::set_new_handler(releaseReserve);
    return true;
}

}  // namespace gleaner
