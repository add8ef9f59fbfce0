/*
 * Loops over write and returns progress and error together, so that a caller can resume after the
 * bytes already taken.
 */
#include "platform/process/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace gleaner {

WriteOutcome writeAll(int descriptor, std::string_view bytes, OnInterrupt interrupt) noexcept {
    WriteOutcome outcome;
    while (outcome.written < bytes.size()) {
        const ssize_t put = ::write(descriptor, bytes.data() + outcome.written, bytes.size() - outcome.written);
        if (put > 0) {
            outcome.written += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR && interrupt == OnInterrupt::retry) continue;
        // Of 10 bytes, 4 taken and then EAGAIN gives written 4 and error EAGAIN.
        outcome.error = put == 0 ? ENOSPC : errno;
        break;
    }
    return outcome;
}

}  // namespace gleaner
