#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_identity.h"
#include "platform/dos/directory_listing.h"
#include "platform/dos/dos_types.h"
#include "platform/dos/list_line_splitter.h"
#include "platform/dos/offset_file.h"
#include "platform/dos/open_files.h"

namespace gleaner {

class PendingOutput;

// Which entries a directory search or a lookup admits; a link counts by what it leads to.
enum class EntryKinds {
    regularFiles,         // regular files
    withStreamsAndDisks,  // FIFOs and block devices too
    directories,
};

// Whether an entry of that mode (a status's, or a directory entry's type made one) is of those kinds.
bool admits(EntryKinds kinds, mode_t mode);

// The host system calls behind the DOS file services. Paths here are host paths; name is the
// DOS name a request is about, carried by the RunError that a refusal raises with its DOS number.
class HostFiles final : public OpenFiles {
public:
    // Knows the file that standard output is redirected to, which stays the same for the run.
    HostFiles();
    // Closes every file still open.
    ~HostFiles() override;
    HostFiles(const HostFiles&) = delete;
    HostFiles& operator=(const HostFiles&) = delete;

    // The process's working directory; raises error 76 when it no longer exists.
    std::string workingDirectory();
    // Whether an entry of that name exists (a broken link counts); raises error 76 when a
    // directory part is not a directory.
    bool entryExists(const std::string& path, std::string_view name);
    // Whether path is a directory, links followed; false when nothing is there.
    bool isDirectory(const std::string& path, std::string_view name);
    // Whether path leads to an entry of those kinds; false when it leads nowhere it can see.
    bool isOfKinds(const std::string& path, EntryKinds kinds);
    // The names in directory that wanted accepts and that are of the kinds given or links to
    // one, the first most of them in the directory's order; raises error 76 when the directory
    // is missing. The directory is read to its end whatever most is, so that no failing read is
    // missed.
    DirectoryListing entriesOfKinds(const std::string& directory, std::string_view name,
                                    const std::function<bool(std::string_view)>& wanted, EntryKinds kinds,
                                    std::size_t most = SIZE_MAX);

    // Opens a host file, or with create makes it empty when missing (an existing one is kept
    // whole); a directory is refused with error 75. Writes land at the file's end. Never waits
    // on a FIFO or device: they are opened non-blocking.
    FileNumber openFile(const std::string& path, FileAccess access, bool create, std::string_view name);
    // Opens path for reading as openFile does when it leads to an entry of those kinds; nothing,
    // and nothing opened, otherwise.
    std::optional<FileNumber> openOfKinds(const std::string& path, EntryKinds kinds, FileAccess access,
                                          std::string_view name);
    // A DOS device (NUL, CON...): reads as empty, takes every write, never touches the host.
    FileNumber openDosDevice(std::string_view name);

    // Both known from the open: they never change while the file is open.
    FileKind fileKind(FileNumber file) override;
    bool sameFile(FileNumber one, FileNumber other) override;
    bool isStandardOutput(FileNumber file) override;
    // Whether a file opened at offsets is the open file given or the regular file that standard
    // output writes to; the test is safe on any thread and outlives the services.
    std::function<bool(const OffsetFile&)> writtenFileTest(std::optional<FileNumber> file) override;
    // The open regular file, to be read at offsets from other threads; nothing for any other kind.
    // It must be let go of before the file is closed: where no descriptor is left to copy the
    // file's into, it reads through the file's own.
    std::shared_ptr<OffsetFile> offsetFile(FileNumber file) override;
    // Reads up to count bytes; fewer only at the end, which for a regular file or a disk is
    // where its length was last seen (at the open, or asked since) when the bytes run out there,
    // for a stream where its last writer has closed it (waited for), and for a character device
    // wherever it has nothing more now.
    std::size_t readBytes(FileNumber file, char* buffer, std::size_t count) override;
    void watchStreamWaits(StreamWait wait) override { streamWait_ = std::move(wait); }
    std::uint64_t fileLength(FileNumber file) override;
    void seek(FileNumber file, std::uint64_t position) override;
    // Each write (with its cut-back) holds the file's append lock.
    void writeBytes(FileNumber file, std::string_view bytes) override;
    // A file not open (any more) lets the handlers write no lines.
    void noteEndedLines(FileNumber file, std::string_view lines, std::size_t shown) noexcept override;
    void noteLinesMoved(std::string_view lines) noexcept override;
    void writeEndedLines(FileNumber file, std::string_view lines, std::span<const std::uint32_t> lineEnds) override;
    void truncateFile(FileNumber file, std::uint64_t length) override;
    // Runs work holding the file's append lock (or without it, where the file takes none);
    // throws RunInterrupted when the break key ended the wait for it.
    void whileLocked(FileNumber file, const std::function<void()>& work) override;
    std::string readLine(FileNumber file) override;
    bool atEndOfFile(FileNumber file) override;
    bool lineWaits(FileNumber file) override;
    // Never throws: it runs from destructors and the end of run.
    void closeFile(FileNumber file) noexcept override;
    // Closes a file that was written to; a close that fails raises error 61 (no room) or 75.
    void closeWrittenFile(FileNumber file) override;
    void closeAll() noexcept override;

private:
    struct OpenFile {
        int descriptor = -1;  // -1 for a DOS device
        FileKind kind = FileKind::characterDevice;
        FileIdentity identity;
        // Where the host's file position stands and the file's length when last asked: a read
        // that comes short right there has reached the end, and is not repeated to make sure.
        std::uint64_t hostPosition = 0;
        std::uint64_t lengthSeen = 0;
        std::string name;
        ListLineSplitter lines;   // of the bytes readLine has read
        bool deviceRead = false;  // a character device gives its lines from one read only
    };

    OpenFile& fileFor(FileNumber file);
    // Keeps the host position known after an append; raises the write's failure, if any.
    void afterWrite(OpenFile& file, int error);
    FileNumber remember(OpenFile file);
    // One read of up to count bytes; none at the end. A stream is waited on until it has bytes
    // or has ended, streamWait_ told of bytesInHand meanwhile; a character device with nothing
    // now answers none.
    std::size_t readSome(OpenFile& file, char* buffer, std::size_t count, std::uint64_t bytesInHand);
    // Reads pieces for readLine until a whole line waits or a read gives nothing, which ends
    // the list when endThere says so; otherwise a later call reads on from there.
    void awaitLine(OpenFile& file, bool endThere = true);

    std::map<FileNumber, OpenFile> files_;
    std::optional<FileIdentity> standardOutput_;  // when it is a regular file
    FileNumber nextNumber_{5};                    // after the five standard DOS handles
    StreamWait streamWait_;
};

}  // namespace gleaner
