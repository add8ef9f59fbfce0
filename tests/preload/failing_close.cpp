// Loaded into the program under test (LD_PRELOAD): the close of the file whose name is in
// GLEANER_FAILING_CLOSE closes it and then fails with the errno in GLEANER_FAILING_CLOSE_ERRNO,
// as a file system that finds a lost write only at the close does.

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>

#include "descriptor_name.h"

namespace {

using Close = int (*)(int);

bool namesFailingFile(int descriptor) {
    const char* failing = std::getenv("GLEANER_FAILING_CLOSE");
    return failing != nullptr && descriptorNames(descriptor, failing);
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
