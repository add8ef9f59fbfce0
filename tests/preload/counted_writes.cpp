// Loaded into the program under test (LD_PRELOAD): counts the writes made to the file that
// standard output is, through any descriptor on it, and at the exit writes the count to the
// file that GLEANER_COUNTED_WRITES_TO names.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::atomic<long> writes{0};

bool isStandardOutputsFile(int descriptor) {
    struct stat output {};
    struct stat written {};
    return fstat(1, &output) == 0 && fstat(descriptor, &written) == 0 && output.st_dev == written.st_dev &&
           output.st_ino == written.st_ino;
}

__attribute__((destructor)) void tellCount() {
    const char* path = std::getenv("GLEANER_COUNTED_WRITES_TO");
    if (path == nullptr) return;
    const std::string count = std::to_string(writes.load());
    const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return;
    if (::write(file, count.data(), count.size()) < 0) std::perror("counted writes");
    close(file);
}

}  // namespace

extern "C" ssize_t write(int descriptor, const void* buffer, std::size_t count) {
    using Write = ssize_t (*)(int, const void*, std::size_t);
    static const auto realWrite = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    if (isStandardOutputsFile(descriptor)) ++writes;
    return realWrite(descriptor, buffer, count);
}
