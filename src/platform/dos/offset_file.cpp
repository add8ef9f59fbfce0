#include "platform/dos/offset_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "common/run_error.h"
#include "platform/dos/descriptor_table.h"
#include "platform/dos/errno_translation.h"

namespace gleaner {

std::shared_ptr<OffsetFile> OffsetFile::openRegular(const std::string& path, bool listedRegular) {
    // Looked at before the open: opening a device or a FIFO can itself act on it.
    struct stat status {};
    if (!listedRegular && (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))) return nullptr;
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return nullptr;
    const bool ownTable = onOwnDescriptorTable();
    if (!ownTable) noteOpenAheadInProcessTable();
    struct stat opened {};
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
            if (offset + done == knownEnd) break;
        } else if (errno != EINTR) {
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
