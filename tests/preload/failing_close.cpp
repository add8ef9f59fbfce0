// Loaded into the program under test (LD_PRELOAD): the close of the file whose name is in
// GLEANER_FAILING_CLOSE closes it and then fails with the errno in GLEANER_FAILING_CLOSE_ERRNO,
// as a file system that finds a lost write only at the close does.

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using Close = int (*)(int);

bool namesFailingFile(int descriptor) {
    const char* failing = std::getenv("GLEANER_FAILING_CLOSE");
    if (failing == nullptr) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[PATH_MAX];
    const ssize_t length = readlink(link, target, sizeof target);
    if (length <= 0) return false;
    const std::string_view path(target, static_cast<std::size_t>(length));
    return path.substr(path.find_last_of('/') + 1) == failing;
}

}  // namespace

extern "C" int close(int descriptor) {
    static const auto realClose = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
    const bool fails = namesFailingFile(descriptor);
    const int result = realClose(descriptor);
    if (!fails || result != 0) return result;
    errno = std::atoi(std::getenv("GLEANER_FAILING_CLOSE_ERRNO"));
    return -1;
}
