/*
 * Writes straight to the descriptor, so text still held in a stdio buffer comes out later, and
 * tells by device and inode whether both outputs are one file.
 */
#include "platform/process/standard_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/run_error.h"

namespace gleaner {

void writeStandardOutput(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            // A write that returns 0 sets no errno, so that case is tested before errno is read.
            const bool full = written == 0 || errno == ENOSPC;
            throw RunError{full ? errors::diskFull : errors::deviceIoError, "standard output"};
        }
    }
}

bool screenNeedsStandardError() {
    if (isatty(STDOUT_FILENO) == 1) return false;
    struct stat output {};
    struct stat error {};
    // If either descriptor cannot be examined, the message is told twice rather than perhaps
    // missed.
    if (fstat(STDOUT_FILENO, &output) != 0 || fstat(STDERR_FILENO, &error) != 0) return true;
    // "> log 2>&1" would read the screen's message and then the same words again.
    return output.st_dev != error.st_dev || output.st_ino != error.st_ino;
}

}  // namespace gleaner
