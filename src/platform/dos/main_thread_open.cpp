/*
 * Repeats an open that a signal broke off, or for as long as mayOpenAgainAfterReadAhead, given
 * errno and the wait count, allows it.
 */
#include "platform/dos/main_thread_open.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/dos/descriptor_table.h"

namespace gleaner {

int openOnMainThread(const char* path, int flags, mode_t mode) {
    int descriptor = -1;
    int waits = 0;
    do {
        descriptor = open(path, flags, mode);
    } while (descriptor < 0 && (errno == EINTR || mayOpenAgainAfterReadAhead(errno, waits)));
    return descriptor;
}

}  // namespace gleaner
