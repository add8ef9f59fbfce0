#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/file_identity.h"

namespace gleaner {

// A reference to an open OffsetFile for a thread that reads it while its owner keeps it open:
// it can read and nothing else, so a worker can neither close nor keep the owner's descriptor.
// A worker on a table of its own reads through a copy of the descriptor, closed before the
// read returns.
class OffsetFileRef {
public:
    // As OffsetFile::readAt.
    std::size_t readAt(char* buffer, std::size_t count, std::uint64_t offset) const;

private:
    friend class OffsetFile;
    // As readAt, stopping also where a read ends at knownEnd.
    std::size_t readUpTo(char* buffer, std::size_t count, std::uint64_t offset, std::uint64_t knownEnd) const;
    OffsetFileRef(int descriptor, bool ownTable, const std::string& name)
        : descriptor_(descriptor), ownTable_(ownTable), name_(&name) {}
    int descriptor_;
    bool ownTable_;
    const std::string* name_;
};

// A regular file read at offsets, by any number of threads at once; the file stays open as
// long as one of its owners holds it, whatever happens to the name it was opened by. One opened
// on a thread with a descriptor table of its own is read and let go of on that thread alone;
// one of the process's table is let go of on a thread that shares that table, as only there can
// its descriptor be closed: other threads read it through an OffsetFileRef.
class OffsetFile {
public:
    // The regular file at the host path, opened for reading; nothing when there is none there
    // (a FIFO, a device, a directory are never opened) or it cannot be opened. listedRegular:
    // the directory search the name came from listed a regular file there, so its status is not
    // asked again before the open, as the open at the file's own turn does not ask it either
    // (anything put in its place since is still refused once opened). Opened ahead of its turn:
    // one that would leave the main thread no room in the process's table is not opened either.
    // scope, when not 0: a thread on a table of its own opens the file relative to its
    // directory, which it holds open for later opens of the same scope (see newDirectoryScope).
    static std::shared_ptr<OffsetFile> openRegular(const std::string& path, bool listedRegular = false,
                                                   std::uint64_t scope = 0);
    // A scope of its own for openRegular: a directory held open in another scope is opened
    // again, so a directory replaced since is the new one.
    static std::uint64_t newDirectoryScope();
    // Reads through descriptor, open on a regular file in the process's table, which stays its
    // owner's: this must be let go of before the descriptor is closed.
    static std::shared_ptr<OffsetFile> sharing(int descriptor, std::string name, FileIdentity identity);
    // Takes descriptor, open on a regular file in the process's table, as its own; name is the
    // name a failure carries.
    OffsetFile(int descriptor, std::string name, FileIdentity identity, std::uint64_t lengthAtOpen = 0);
    ~OffsetFile();
    OffsetFile(const OffsetFile&) = delete;
    OffsetFile& operator=(const OffsetFile&) = delete;

    // Reads up to count bytes from offset; fewer only where a read found the file's end. A read
    // that gives part of what it was asked for is read on from where it stopped: kernel, FUSE
    // and network file systems give that much at a time. A failure is raised as a RunError.
    std::size_t readAt(char* buffer, std::size_t count, std::uint64_t offset) const;
    // As readAt(buffer, count, 0), but a read that ends at the length the open saw ends the
    // reading there, as the end is known, and no read of nothing follows: a file that grew
    // since the open shows it only when its first read gives more than that length.
    std::size_t readFromStart(char* buffer, std::size_t count) const;
    // For a thread that reads the file while this is kept.
    OffsetFileRef reference() const { return {descriptor_, ownTable_, name_}; }
    // The length now; a failure is raised as a RunError.
    std::uint64_t length() const;
    // The length when openRegular opened it.
    std::uint64_t lengthAtOpen() const { return lengthAtOpen_; }
    FileIdentity identity() const { return identity_; }

private:
    int descriptor_;
    bool ownTable_ = false;  // opened on a thread with a table of its own
    bool owned_ = true;      // closed when this goes
    std::string name_;
    FileIdentity identity_;
    std::uint64_t lengthAtOpen_;
};

}  // namespace gleaner
