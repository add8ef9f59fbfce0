#include "platform/process/standard_output.h"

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
            const bool full = written == 0 || errno == ENOSPC;
            throw RunError{full ? errors::diskFull : errors::deviceIoError, "standard output"};
        }
    }
}

}  // namespace gleaner
