#include "platform/process_end.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace gleaner {

void endProcess(int status) {
    std::fflush(nullptr);
    std::exit(status);
}

void endProcessInterrupted() {
    std::fflush(nullptr);
    // The run took the break key for itself; the signal now ends the process as it would have.
    signal(SIGINT, SIG_DFL);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
    raise(SIGINT);
    _exit(128 + SIGINT);
}

void writeStandardError(std::string_view line) {
    // The line and its end in two writes, with nothing allocated: it may tell of want of memory.
    for (std::string_view rest : {line, std::string_view("\n")}) {
        while (!rest.empty()) {
            const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
            if (written > 0) {
                rest.remove_prefix(static_cast<std::size_t>(written));
            } else if (written == 0 || errno != EINTR) {
                return;
            }
        }
    }
}

}  // namespace gleaner
