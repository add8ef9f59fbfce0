#include "platform/process/process_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process/process_signals.h"

namespace gleaner {

namespace {

constexpr int standardFiles = 3;

bool isClosed(int descriptor) { return fcntl(descriptor, F_GETFD) < 0 && errno == EBADF; }

}  // namespace

bool prepareProcess() {
    ProcessSignals::install();
    for (int descriptor = 0; descriptor < standardFiles; ++descriptor) {
        if (!isClosed(descriptor)) continue;
        // The lowest free number is taken: the one closed, since those below it are open.
        const int opened = open("/dev/null", O_RDWR);
        if (opened != descriptor) {
            if (opened >= 0) close(opened);
            return false;
        }
    }
    return true;
}

}  // namespace gleaner
