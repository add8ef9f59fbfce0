#include "scan/file_walk.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "platform/dos/descriptor_table.h"
#include "platform/dos/offset_file.h"
#include "scan/block_search.h"
#include "scan/match_text.h"

namespace gleaner {

namespace {

// The file a worker reads: one larger than a piece is left to the main thread, which reads it in pieces.
constexpr std::size_t largestAhead = BlockReader::defaultPieceSize;

}  // namespace

// Reads the file at path whole, as a read at this moment sees it, and keeps its matching
// blocks; false when the main thread is to read it instead. The file is closed before the
// result is handed over, unless it is kept open for the main thread, which then owns it.
bool FileWalk::Read::read(const Input& input, Result& result) const {
    // A worker that moved to a table of its own cannot open a file for the main thread to read.
    if (keepFilesOpen && onOwnDescriptorTable()) return false;
    std::shared_ptr<OffsetFile> file = OffsetFile::openRegular(input.path, input.listedRegular, input.directoryScope);
    if (!file || writtenTo(*file)) return false;
    if (file->lengthAtOpen() >= largestAhead) return false;
    thread_local std::vector<char> bytes(largestAhead);
    thread_local std::vector<std::size_t> matches;
    // One byte more than the length: a file that grew since is left to the main thread, which follows it.
    const std::size_t count = static_cast<std::size_t>(file->lengthAtOpen()) + 1;
    const std::size_t delivered = file->readFromStart(bytes.data(), count);
    if (delivered == count) return false;
    const std::string_view content(bytes.data(), delivered);
    findMatchingBlocks(content, phrase, matches);
    const std::size_t held = matches.size() * blockSize;
    if (held > 0 && bytesHeld->fetch_add(held) + held > FileWalk::bytesAhead) {
        bytesHeld->fetch_sub(held);
        return false;
    }
    result.budget = bytesHeld;
    result.heldBytes = held;
    result.length = delivered;
    result.matches = matches;
    result.matchTexts.resize(held);
    result.matchTexts.resize(writeMatchTexts(content, matches, result.matchTexts.data(), result.matchTextEnds));
    if (keepFilesOpen) result.file = std::move(file);
    return true;
}

// Many workers opening and closing small files at once queue on the process's descriptor
// table; on tables of their own they do not. A file kept open for the main thread must be
// opened in the process's table.
void FileWalk::Read::onWorker() const {
    if (!keepFilesOpen) useOwnDescriptorTable();
}

std::size_t FileWalk::filesAhead(std::size_t workers) { return std::min<std::size_t>(64 * workers, 2048); }

FileWalk::FileWalk(BlockScanner& scanner, const RunState& state,
                   const std::function<bool(const OffsetFile&)>& keptForMainThread)
    : scanner_(scanner),
      workers_(scanner.workers() != nullptr && scanner.workers()->size() > 0 ? scanner.workers() : nullptr),
      pause_(scanner.pause()) {
    read_.phrase = state.searchPhrase;
    // Only a page pause waits for a key, after which the rest of a file is read again.
    read_.keepFilesOpen = state.options.pauseMode;
    // The files the run writes grow with its report: the main thread scans them in order, up
    // to the length they have then.
    read_.writtenTo = scanner.channels().writtenFileTest();
    if (keptForMainThread) {
        read_.writtenTo = [written = read_.writtenTo, keptForMainThread](const OffsetFile& file) {
            return written(file) || keptForMainThread(file);
        };
    }
    waitsSeen_ = pause_.waits();
}

void FileWalk::scanAll(const std::function<std::optional<WalkFile>(bool ahead)>& next) {
    if (workers_ == nullptr) {
        while (const std::optional<WalkFile> file = next(false)) {
            if (!file->handleInOrder || !file->handleInOrder({}))
                scanner_.scan(file->name, shownName(*file), file->base);
        }
        return;
    }
    const std::size_t most =
        read_.keepFilesOpen ? std::min(filesAhead(workers_->size()), filesKeptOpen) : filesAhead(workers_->size());
    ReadAhead readAhead(*workers_, most, Read(read_));
    scanAhead(readAhead, next);
}

void FileWalk::scanAhead(ReadAhead& readAhead, const std::function<std::optional<WalkFile>(bool ahead)>& next) {
    bool more = true;
    for (;;) {
        readAhead.done();
        // After a key wait, everything read before it is read again.
        if (pause_.waits() != waitsSeen_) {
            waitsSeen_ = pause_.waits();
            directoryScope_ = OffsetFile::newDirectoryScope();
            readAhead.redoAll([this](Read::Input& input) { return prepare(input); });
        }
        // Once every file before it has been shown, the next one is asked for in order, as a
        // walk without workers asks: a list's lines added since the last answer are read then.
        if (readAhead.size() == 0) more = true;
        // Topped up once half is used, in one go.
        if (more && readAhead.size() <= readAhead.bound() / 2) more = topUp(readAhead, next);
        readAhead.post();
        const std::optional<ReadAhead::Turn> turn = readAhead.next();
        if (!turn) return;
        scanInOrder(*turn);
    }
}

bool FileWalk::topUp(ReadAhead& readAhead, const std::function<std::optional<WalkFile>(bool ahead)>& next) {
    for (;;) {
        // Whether files are held ahead of this one, asked before its place is made.
        const bool filesHeld = readAhead.size() > 0;
        if (readAhead.full()) return true;
        Read::Input* input = nullptr;
        try {
            // Room made before the file is asked for, so that a failed allocation loses no file.
            input = &readAhead.add();
        } catch (const std::bad_alloc&) {
            // With no file held, the walk could not go on: the run fails as it would without workers.
            if (!filesHeld) throw;
            return true;
        }
        std::optional<WalkFile> file = next(filesHeld);
        if (!file) {
            readAhead.removeLast();
            return false;
        }
        input->file = std::move(*file);
        if (!prepare(*input)) readAhead.leaveLastToMainThread();
    }
}

bool FileWalk::prepare(Read::Input& input) {
    input.waits = pause_.waits();
    // A pattern's files are all of one directory; a list's may change directory at each line.
    input.directoryScope = input.file.base == OpenBase::lastSearchDirectory ? directoryScope_ : 0;
    try {
        return scanner_.pathToReadAhead(input.file.name, input.file.base, input.path, input.listedRegular);
    } catch (const std::bad_alloc&) {
        // Memory short here: the main thread reads the file.
        return false;
    }
}

std::string_view FileWalk::shownName(const WalkFile& file) {
    if (!file.displayDirectory) return file.displayName;
    shown_.assign(*file.displayDirectory).append("\\").append(file.name);
    return shown_;
}

void FileWalk::scanInOrder(const ReadAhead::Turn& turn) {
    const WalkFile& file = turn.input.file;
    const bool readAhead = turn.read && turn.input.waits == pause_.waits();
    if (file.handleInOrder && file.handleInOrder(readAhead ? std::string_view(turn.input.path) : std::string_view()))
        return;
    if (readAhead) {
        scanner_.showReadAhead(shownName(file), turn.result);
    } else {
        scanner_.scan(file.name, shownName(file), file.base);
    }
}

}  // namespace gleaner
