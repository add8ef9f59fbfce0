/*
 * Opens regular files and reads them with pread, which takes its offset as an argument and leaves
 * the descriptor's position alone, so threads sharing a file do not disturb each other.
 * openRegular settles where to open from, checks the file's kind and records whose descriptor
 * table it was opened in. Reads, which go through an OffsetFileRef, and length then use that
 * record to reach the descriptor through a DescriptorHere.
 */
#include "platform/dos/offset_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <string_view>
#include <utility>

#include "common/run_error.h"
#include "platform/dos/descriptor_table.h"
#include "platform/dos/errno_translation.h"

namespace gleaner {

namespace {

// A directory a thread on a table of its own holds open, so that the opens of its files do not
// walk the whole path each time; the table goes with the thread, and the directory with it.
struct HeldDirectory {
    std::uint64_t scope = 0;
    std::string path;
    int descriptor = -1;
    HeldDirectory() = default;
    HeldDirectory(const HeldDirectory&) = delete;
    HeldDirectory& operator=(const HeldDirectory&) = delete;
    ~HeldDirectory() {
        if (descriptor >= 0) close(descriptor);
    }
};
// One directory for each thread, so no lock is needed; files taken by turns from two directories
// make it reopen at every change.
thread_local HeldDirectory held;

std::atomic<std::uint64_t> lastScope{0};

// Where path is opened from: a directory descriptor and the name relative to it.
std::pair<int, const char*> openingPlace(const std::string& path, std::uint64_t scope) {
    const std::size_t slash = path.rfind('/');
    if (scope == 0 || !onOwnDescriptorTable() || slash == std::string::npos || slash + 1 == path.size())
        return {AT_FDCWD, path.c_str()};
    // For /data/x.txt this is /data, and the name is x.txt; for /x.txt the slash itself is kept,
    // as an empty path would open nothing.
    const std::string_view directory(path.data(), slash == 0 ? 1 : slash);
    if (held.scope != scope || held.path != directory) {
        if (held.descriptor >= 0) close(held.descriptor);
        held.descriptor = -1;
        held.path.assign(directory);
        held.scope = scope;
        held.descriptor = open(held.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    // The scope and path were stored before the open, so a failure is remembered too: later files
    // of that directory and scope go by their whole path without another try.
    if (held.descriptor < 0) return {AT_FDCWD, path.c_str()};
    return {held.descriptor, path.c_str() + slash + 1};
}

}  // namespace

// fetch_add gives the value before the addition, so the first scope is 1 and 0 stays free to mean
// none. Only distinct numbers matter, so relaxed order is enough.
std::uint64_t OffsetFile::newDirectoryScope() { return lastScope.fetch_add(1, std::memory_order_relaxed) + 1; }

std::shared_ptr<OffsetFile> OffsetFile::openRegular(const std::string& path, bool listedRegular, std::uint64_t scope) {
    const auto [directory, name] = openingPlace(path, scope);
    // Looked at before the open: opening a device or a FIFO can itself act on it.
    struct stat status {};
    if (!listedRegular && (fstatat(directory, name, &status, 0) != 0 || !S_ISREG(status.st_mode))) return nullptr;
    // Should a FIFO have taken the file's place, O_NONBLOCK keeps the open from waiting for a
    // writer; O_NOCTTY keeps a terminal from becoming the controlling one.
    const int descriptor = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return nullptr;
    const bool ownTable = onOwnDescriptorTable();
    if (!ownTable) noteOpenAheadInProcessTable();
    struct stat opened {};
    // The kind is asked of the descriptor itself, which a later change of the name cannot alter.
    if ((!ownTable && !leavesRoomForMainThread(descriptor)) || fstat(descriptor, &opened) != 0 ||
        !S_ISREG(opened.st_mode)) {
        close(descriptor);
        return nullptr;
    }
    auto file = std::make_shared<OffsetFile>(
        descriptor, path,
        FileIdentity{static_cast<std::uint64_t>(opened.st_dev), static_cast<std::uint64_t>(opened.st_ino)},
        static_cast<std::uint64_t>(opened.st_size));
    file->ownTable_ = ownTable;
    return file;
}

std::shared_ptr<OffsetFile> OffsetFile::sharing(int descriptor, std::string name, FileIdentity identity) {
    auto file = std::make_shared<OffsetFile>(descriptor, std::move(name), identity);
    file->owned_ = false;
    return file;
}

OffsetFile::OffsetFile(int descriptor, std::string name, FileIdentity identity, std::uint64_t lengthAtOpen)
    : descriptor_(descriptor), name_(std::move(name)), identity_(identity), lengthAtOpen_(lengthAtOpen) {}

OffsetFile::~OffsetFile() {
    if (owned_) close(descriptor_);
}

std::size_t OffsetFile::readAt(char* buffer, std::size_t count, std::uint64_t offset) const {
    return reference().readAt(buffer, count, offset);
}

std::size_t OffsetFile::readFromStart(char* buffer, std::size_t count) const {
    return reference().readUpTo(buffer, count, 0, lengthAtOpen_);
}

std::size_t OffsetFileRef::readAt(char* buffer, std::size_t count, std::uint64_t offset) const {
    return readUpTo(buffer, count, offset, std::numeric_limits<std::uint64_t>::max());
}

std::size_t OffsetFileRef::readUpTo(char* buffer, std::size_t count, std::uint64_t offset,
                                    std::uint64_t knownEnd) const {
    const DescriptorHere here(descriptor_, ownTable_);
    if (!here.valid()) throw RunError{errorNumberForErrno(errno), *name_};
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(here.get(), buffer + done, count - done, static_cast<off_t>(offset + done));
        if (got == 0) break;
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            // With 100 bytes at the open and room for 4096, a first read of 100 ends here; one of
            // 150 has passed the mark, and reading goes on until pread gives 0.
            if (offset + done == knownEnd) break;
        } else if (errno != EINTR) {
            // Bytes read earlier in this call are not reported: the caller gets the error instead
            // of a count.
            throw RunError{errorNumberForErrno(errno), *name_};
        }
    }
    return done;
}

std::uint64_t OffsetFile::length() const {
    const DescriptorHere here(descriptor_, ownTable_);
    struct stat status {};
    if (!here.valid() || fstat(here.get(), &status) != 0) throw RunError{errorNumberForErrno(errno), name_};
    return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace gleaner
