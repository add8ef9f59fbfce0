#include "platform/dos/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <iterator>
#include <memory>
#include <utility>

#include "common/run_error.h"
#include "common/run_interrupted.h"
#include "platform/dos/errno_translation.h"
#include "platform/dos/main_thread_open.h"
#include "platform/process/append_lock.h"
#include "platform/process/held_signals.h"
#include "platform/process/pending_output.h"
#include "platform/process/process_signals.h"
#include "platform/process/write_all.h"

namespace gleaner {

namespace {

// readLine reads the list file in pieces of this size.
constexpr std::size_t linePieceSize = 4096;

[[noreturn]] void refuse(int error, std::string_view name, Missing missing = Missing::file) {
    throw RunError{errorNumberForErrno(error, missing), std::string(name)};
}

struct ClosedAtEnd {
    int descriptor;
    explicit ClosedAtEnd(int open) : descriptor(open) {}
    ClosedAtEnd(const ClosedAtEnd&) = delete;
    ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;
    ~ClosedAtEnd() { close(descriptor); }
};

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISBLK(mode)) return FileKind::disk;
    if (S_ISFIFO(mode)) return FileKind::stream;
    return FileKind::characterDevice;
}

// A block device's size: its status says 0.
std::uint64_t diskSize(int descriptor, std::string_view name) {
    std::uint64_t size = 0;
    if (ioctl(descriptor, BLKGETSIZE64, &size) != 0) refuse(errno, name);
    return size;
}

// Waits until the stream has bytes or has ended, or a signal comes, or at most longest when
// given. SIGINT is held off from before the break flag is looked at until the wait has begun,
// so that a press in between ends the wait rather than being missed.
void awaitBytes(int descriptor, std::string_view name, std::optional<std::chrono::steady_clock::duration> longest) {
    timespec timeout{};
    if (longest) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*longest);
        timeout.tv_sec = static_cast<time_t>(seconds.count());
        timeout.tv_nsec = static_cast<long>(std::chrono::nanoseconds(*longest - seconds).count());
    }
    int answer = 0;
    int error = 0;
    {
        const HeldSignals held{SIGINT};
        if (!ProcessSignals::breakRequested()) {
            pollfd ready{descriptor, POLLIN, 0};
            answer = ppoll(&ready, 1, longest ? &timeout : nullptr, held.waitMask());
            error = errno;
        }
    }
    if (answer < 0 && error != EINTR) refuse(error, name);
}

// Appends all bytes; answers 0, or the errno of the write that failed (ENOSPC when it took
// nothing). A write that fails part way at the end of the file is cut back to the first
// kept(written) bytes of it: the start of a cut line left there would be continued by the
// next report.
template <typename Kept>
int appendAll(int descriptor, std::string_view bytes, Kept kept) noexcept {
    const WriteOutcome outcome = writeAll(descriptor, bytes);
    if (outcome.error == 0) return 0;
    takeBackPartWritten(descriptor, outcome.written, kept(outcome.written));
    // A device that takes no more now is never waited on: as full as a full disk.
    return outcome.error == EAGAIN || outcome.error == EWOULDBLOCK ? ENOSPC : outcome.error;
}

}  // namespace

bool admits(EntryKinds kinds, mode_t mode) {
    if (kinds == EntryKinds::directories) return S_ISDIR(mode);
    return S_ISREG(mode) || (kinds == EntryKinds::withStreamsAndDisks && (S_ISFIFO(mode) || S_ISBLK(mode)));
}

HostFiles::HostFiles() {
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
        standardOutput_ =
            FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    }
}

HostFiles::~HostFiles() { closeAll(); }

std::string HostFiles::workingDirectory() {
    std::string path(256, '\0');
    while (getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE) refuse(errno, "C:", Missing::path);
        path.resize(path.size() * 2);
    }
    path.resize(path.find('\0'));
    return path;
}

bool HostFiles::entryExists(const std::string& path, std::string_view name) {
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0) return true;
    if (errno == ENOENT) return false;
    refuse(errno, name, Missing::path);
}

bool HostFiles::isDirectory(const std::string& path, std::string_view name) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) return S_ISDIR(status.st_mode);
    if (errno == ENOENT || errno == ENOTDIR) return false;
    refuse(errno, name, Missing::path);
}

bool HostFiles::isOfKinds(const std::string& path, EntryKinds kinds) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && admits(kinds, status.st_mode);
}

DirectoryListing HostFiles::entriesOfKinds(const std::string& directory, std::string_view name,
                                           const std::function<bool(std::string_view)>& wanted, EntryKinds kinds,
                                           std::size_t most) {
    const int descriptor = openOnMainThread(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) refuse(errno, name, Missing::path);
    const ClosedAtEnd closed{descriptor};
    std::size_t kept = 0;
    DirectoryListing listing;
    const int error = listing.read(descriptor, [&](const char* entry, unsigned char type) {
        if (kept >= most || !wanted(entry)) return false;
        bool admitted = admits(kinds, static_cast<mode_t>(DTTOIF(type)));
        if (type == DT_LNK || type == DT_UNKNOWN) {
            // A link counts by what it leads to; a broken one never matches.
            struct stat status {};
            admitted = fstatat(descriptor, entry, &status, 0) == 0 && admits(kinds, status.st_mode);
        }
        kept += admitted ? 1 : 0;
        return admitted;
    });
    if (error != 0) refuse(error, name, Missing::path);
    return listing;
}

FileNumber HostFiles::openFile(const std::string& path, FileAccess access, bool create, std::string_view name) {
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    flags |= access == FileAccess::readOnly && !create ? O_RDONLY : O_RDWR;
    // Every write lands at the end, whoever else writes to the file; a create never empties a
    // file that another run made since this one found it missing.
    if (access == FileAccess::readWrite || create) flags |= O_APPEND;
    if (create) flags |= O_CREAT;
    const int descriptor = openOnMainThread(path.c_str(), flags, 0666);
    // A create that finds nothing is missing a directory part; an open may miss the file itself.
    if (descriptor < 0) refuse(errno, name, create ? Missing::path : Missing::file);

    struct stat status {};
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        close(descriptor);
        refuse(error, name);
    }
    // The one status check of the open answers every later question but the length.
    OpenFile file;
    file.descriptor = descriptor;
    file.kind = kindOf(status.st_mode);
    file.identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    file.name = name;
    if (file.kind == FileKind::regular) file.lengthSeen = static_cast<std::uint64_t>(status.st_size);
    if (file.kind == FileKind::disk) {
        try {
            file.lengthSeen = diskSize(descriptor, name);
        } catch (const RunError&) {
            close(descriptor);
            throw;
        }
    }
    return remember(std::move(file));
}

std::optional<FileNumber> HostFiles::openOfKinds(const std::string& path, EntryKinds kinds, FileAccess access,
                                                 std::string_view name) {
    if (!isOfKinds(path, kinds)) return std::nullopt;
    return openFile(path, access, false, name);
}

FileNumber HostFiles::openDosDevice(std::string_view name) {
    OpenFile file;
    file.name = name;
    return remember(std::move(file));
}

FileNumber HostFiles::remember(OpenFile file) {
    const FileNumber number = nextNumber_;
    nextNumber_ = FileNumber{static_cast<int>(nextNumber_) + 1};
    files_.emplace(number, std::move(file));
    return number;
}

HostFiles::OpenFile& HostFiles::fileFor(FileNumber file) {
    const auto found = files_.find(file);
    if (found == files_.end()) throw RunError{errors::internalError, {}};
    return found->second;
}

FileKind HostFiles::fileKind(FileNumber file) { return fileFor(file).kind; }

bool HostFiles::sameFile(FileNumber one, FileNumber other) {
    const OpenFile& first = fileFor(one);
    const OpenFile& second = fileFor(other);
    return first.descriptor >= 0 && second.descriptor >= 0 && first.identity == second.identity;
}

bool HostFiles::isStandardOutput(FileNumber file) {
    const OpenFile& open = fileFor(file);
    return open.descriptor >= 0 && standardOutput_ == open.identity;
}

std::function<bool(const OffsetFile&)> HostFiles::writtenFileTest(std::optional<FileNumber> file) {
    std::vector<FileIdentity> written;
    if (standardOutput_) written.push_back(*standardOutput_);
    if (file && fileFor(*file).descriptor >= 0) written.push_back(fileFor(*file).identity);
    return [written](const OffsetFile& opened) {
        return std::find(written.begin(), written.end(), opened.identity()) != written.end();
    };
}

std::shared_ptr<OffsetFile> HostFiles::offsetFile(FileNumber file) {
    const OpenFile& open = fileFor(file);
    if (open.kind != FileKind::regular) return nullptr;
    const int copy = fcntl(open.descriptor, F_DUPFD_CLOEXEC, 0);
    // Where no descriptor is left to copy into, the file's own serves: a read at an offset
    // leaves its position alone.
    if (copy < 0 && (errno == EMFILE || errno == ENFILE))
        return OffsetFile::sharing(open.descriptor, open.name, open.identity);
    if (copy < 0) refuse(errno, open.name);
    return std::make_shared<OffsetFile>(copy, open.name, open.identity);
}

std::size_t HostFiles::readBytes(FileNumber file, char* buffer, std::size_t count) {
    OpenFile& open = fileFor(file);
    std::size_t done = 0;
    if (open.descriptor < 0) return done;
    const bool sized = open.kind == FileKind::regular || open.kind == FileKind::disk;
    while (done < count) {
        const std::size_t got = readSome(open, buffer + done, count - done, done);
        if (got == 0) break;
        done += got;
        open.hostPosition += got;
        // Short where the length was last seen: the end, unless the file has grown since,
        // which the length asked next will show.
        if (sized && done < count && open.hostPosition == open.lengthSeen) break;
    }
    return done;
}

std::size_t HostFiles::readSome(OpenFile& file, char* buffer, std::size_t count, std::uint64_t bytesInHand) {
    const bool stream = file.kind == FileKind::stream;
    for (;;) {
        // Looked at before every read, so that a stream that never pauses ends on the break too.
        if (stream && ProcessSignals::breakRequested()) throw RunInterrupted{};
        const ssize_t got = read(file.descriptor, buffer, count);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) refuse(errno, file.name);
        // A character device with nothing more to give now is never waited on.
        if (!stream) return 0;
        std::optional<std::chrono::steady_clock::duration> longest;
        if (streamWait_) longest = streamWait_(bytesInHand);
        awaitBytes(file.descriptor, file.name, longest);
    }
}

std::uint64_t HostFiles::fileLength(FileNumber file) {
    OpenFile& open = fileFor(file);
    if (open.kind == FileKind::disk) return open.lengthSeen = diskSize(open.descriptor, open.name);
    if (open.kind != FileKind::regular) return 0;
    struct stat status {};
    if (fstat(open.descriptor, &status) != 0) refuse(errno, open.name);
    open.lengthSeen = static_cast<std::uint64_t>(status.st_size);
    return open.lengthSeen;
}

void HostFiles::seek(FileNumber file, std::uint64_t position) {
    OpenFile& open = fileFor(file);
    if (open.kind != FileKind::regular && open.kind != FileKind::disk) return;
    if (lseek(open.descriptor, static_cast<off_t>(position), SEEK_SET) < 0) refuse(errno, open.name);
    open.hostPosition = position;
}

void HostFiles::writeBytes(FileNumber file, std::string_view bytes) {
    OpenFile& open = fileFor(file);
    if (open.descriptor < 0) return;
    int error = 0;
    {
        const AppendLock lock(open.descriptor, AppendLock::Wait::untilFree);
        error = appendAll(open.descriptor, bytes, [](std::size_t) { return std::size_t{0}; });
    }
    afterWrite(open, error);
}

void HostFiles::noteEndedLines(FileNumber file, std::string_view lines, std::size_t shown) noexcept {
    const auto found = files_.find(file);
    const int descriptor = found == files_.end() ? -1 : found->second.descriptor;
    ProcessSignals::pendingOutput().watch(descriptor, lines, shown);
}

void HostFiles::noteLinesMoved(std::string_view lines) noexcept {
    ProcessSignals::pendingOutput().moveTo(lines.data());
}

void HostFiles::writeEndedLines(FileNumber file, std::string_view lines, std::span<const std::uint32_t> lineEnds) {
    OpenFile& open = fileFor(file);
    // Waited for before the claim holds the signals that end the process, so that they can end
    // a long wait, and let go before the claim lets them through, so that a stop held off
    // meanwhile does not leave other runs waiting for a stopped process.
    AppendLock lock(open.descriptor, AppendLock::Wait::untilFree);
    int error = 0;
    {
        const PendingOutput::Claim claim(ProcessSignals::pendingOutput(), lines);
        const std::size_t from = claim.from();
        // The longest start of the claimed bytes of at most done bytes that holds whole lines only.
        const auto wholeLinesWithin = [from, lineEnds](std::size_t done) -> std::size_t {
            const auto after = std::upper_bound(lineEnds.begin(), lineEnds.end(), from + done);
            if (after == lineEnds.begin()) return 0;
            const std::size_t end = *std::prev(after);
            return end > from ? end - from : 0;
        };
        if (open.descriptor >= 0) error = appendAll(open.descriptor, lines.substr(from), wholeLinesWithin);
        lock.release();
    }
    if (open.descriptor >= 0) afterWrite(open, error);
}

void HostFiles::truncateFile(FileNumber file, std::uint64_t length) {
    OpenFile& open = fileFor(file);
    if (open.descriptor < 0) return;
    int result = 0;
    do {
        result = ftruncate(open.descriptor, static_cast<off_t>(length));
    } while (result < 0 && errno == EINTR);
    if (result < 0) refuse(errno, open.name);
    open.lengthSeen = length;
}

void HostFiles::whileLocked(FileNumber file, const std::function<void()>& work) {
    const AppendLock lock(fileFor(file).descriptor, AppendLock::Wait::untilFree);
    // Given up for the break key: the run ends before it has touched the file.
    if (!lock.held() && ProcessSignals::breakRequested()) throw RunInterrupted{};
    work();
}

void HostFiles::afterWrite(OpenFile& file, int error) {
    // An append leaves the host's position at the end of what it wrote.
    const off_t reached = lseek(file.descriptor, 0, SEEK_CUR);
    if (reached >= 0) file.hostPosition = static_cast<std::uint64_t>(reached);
    if (error != 0) refuse(error, file.name);
}

void HostFiles::awaitLine(OpenFile& file, bool endThere) {
    while (!file.lines.ready() && !file.lines.finished()) {
        // A character device read as a list (such as /dev/zero) could deliver for ever: like a
        // scanned one it is read once.
        const bool readAllowed = file.kind != FileKind::characterDevice || !std::exchange(file.deviceRead, true);
        std::array<char, linePieceSize> piece{};
        const std::size_t got = file.descriptor >= 0 && readAllowed ? readSome(file, piece.data(), piece.size(), 0) : 0;
        file.hostPosition += got;
        if (got == 0) {
            if (!endThere) return;
            file.lines.end();
        } else {
            file.lines.feed(std::string_view(piece.data(), got));
        }
    }
}

std::string HostFiles::readLine(FileNumber file) {
    OpenFile& open = fileFor(file);
    awaitLine(open);
    std::optional<std::string> line = open.lines.next();
    if (!line) throw RunError{errors::readPastEnd, open.name};
    return std::move(*line);
}

bool HostFiles::atEndOfFile(FileNumber file) {
    OpenFile& open = fileFor(file);
    awaitLine(open);
    return !open.lines.ready();
}

bool HostFiles::lineWaits(FileNumber file) {
    OpenFile& open = fileFor(file);
    awaitLine(open, false);
    return open.lines.ready();
}

void HostFiles::closeFile(FileNumber file) noexcept {
    const auto found = files_.find(file);
    if (found == files_.end()) return;
    if (found->second.descriptor >= 0) {
        ProcessSignals::pendingOutput().forgetDescriptor(found->second.descriptor);
        close(found->second.descriptor);
    }
    files_.erase(found);
}

void HostFiles::closeWrittenFile(FileNumber file) {
    const auto found = files_.find(file);
    if (found == files_.end()) return;
    const int descriptor = found->second.descriptor;
    const std::string name = std::move(found->second.name);
    files_.erase(found);
    if (descriptor < 0) return;
    ProcessSignals::pendingOutput().forgetDescriptor(descriptor);
    // Some file systems tell of a write they could not keep only here. An interrupted close
    // has closed the file all the same.
    if (close(descriptor) == 0 || errno == EINTR) return;
    const bool noRoom = errno == ENOSPC || errno == EDQUOT;
    throw RunError{noRoom ? errors::diskFull : errors::accessError, name};
}

void HostFiles::closeAll() noexcept {
    for (const auto& [number, open] : files_) {
        if (open.descriptor < 0) continue;
        ProcessSignals::pendingOutput().forgetDescriptor(open.descriptor);
        close(open.descriptor);
    }
    files_.clear();
}

}  // namespace gleaner
