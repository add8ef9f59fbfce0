#include "scan/file_walk.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "platform/dos/descriptor_table.h"
#include "platform/dos/offset_file.h"
#include "scan/block_search.h"
#include "scan/claim_queue.h"
#include "scan/match_text.h"

namespace gleaner {

// What the walk and its tasks share: the tasks read it, only the main thread changes it, and
// only before it posts them.
struct FileWalk::Shared {
    explicit Shared(std::size_t capacity) : queue(capacity) {}
    // The files to read ahead, taken one at a time by the workers that run consumers.
    ClaimQueue<AheadTask> queue;
    std::string phrase;
    std::function<bool(const OffsetFile&)> writtenTo;  // the files the run writes, never read ahead
    bool keepFilesOpen = false;
    std::atomic<bool> dropped{false};
    // Held by the results apart from the rest: a result left in the queue at the walk's end
    // must not keep the queue that holds it alive.
    std::shared_ptr<std::atomic<std::size_t>> bytesHeld = std::make_shared<std::atomic<std::size_t>>(0);
};

namespace {

// The file a worker reads: one larger than a piece is left to the main thread, which reads it in pieces.
constexpr std::size_t largestAhead = BlockReader::defaultPieceSize;

// Reads the file at path whole, as a read at this moment sees it, and keeps its matching
// blocks; false when the main thread is to read it instead.
bool readAhead(const std::string& path, const std::string& phrase,
               const std::function<bool(const OffsetFile&)>& writtenTo, bool keepOpen, ReadAheadFile& read) {
    // A worker that moved to a table of its own cannot open a file for the main thread to read.
    if (keepOpen && onOwnDescriptorTable()) return false;
    std::shared_ptr<OffsetFile> file = OffsetFile::openRegular(path, read.listedRegular);
    if (!file || writtenTo(*file)) return false;
    if (file->lengthAtOpen() >= largestAhead) return false;
    thread_local std::vector<char> bytes(largestAhead);
    thread_local std::vector<std::size_t> matches;
    // One byte more than the length: a file that grew since is left to the main thread, which follows it.
    const std::size_t count = static_cast<std::size_t>(file->lengthAtOpen()) + 1;
    const std::size_t delivered = file->readAt(bytes.data(), count, 0);
    if (delivered == count) return false;
    const std::string_view content(bytes.data(), delivered);
    findMatchingBlocks(content, phrase, matches);
    const std::size_t held = matches.size() * blockSize;
    if (held > 0 && read.budget->fetch_add(held) + held > FileWalk::bytesAhead) {
        read.budget->fetch_sub(held);
        return false;
    }
    read.heldBytes = held;
    read.length = delivered;
    read.matches = matches;
    read.matchTexts.resize(held);
    read.matchTexts.resize(writeMatchTexts(content, matches, read.matchTexts.data(), read.matchTextEnds));
    if (keepOpen) read.file = std::move(file);
    return true;
}

}  // namespace

std::size_t FileWalk::filesAhead(std::size_t workers) { return std::min<std::size_t>(64 * workers, 2048); }

FileWalk::FileWalk(BlockScanner& scanner, const RunState& state,
                   const std::function<bool(const OffsetFile&)>& keptForMainThread)
    : scanner_(scanner),
      workers_(scanner.workers() != nullptr && scanner.workers()->size() > 0 ? scanner.workers() : nullptr),
      pause_(scanner.pause()),
      shared_(std::make_shared<Shared>(2 * filesAhead(workers_ == nullptr ? 0 : workers_->size()) + 1)) {
    shared_->phrase = state.searchPhrase;
    // Only a page pause waits for a key, after which the rest of a file is read again.
    shared_->keepFilesOpen = state.options.pauseMode;
    // The files the run writes grow with its report: the main thread scans them in order, up
    // to the length they have then.
    shared_->writtenTo = scanner.channels().writtenFileTest();
    if (keptForMainThread) {
        shared_->writtenTo = [written = shared_->writtenTo, keptForMainThread](const OffsetFile& file) {
            return written(file) || keptForMainThread(file);
        };
    }
    waitsSeen_ = pause_.waits();
}

FileWalk::~FileWalk() { shared_->dropped = true; }

void FileWalk::scanAll(const std::function<std::optional<WalkFile>(bool ahead)>& next) {
    if (workers_ == nullptr) {
        while (const std::optional<WalkFile> file = next(false)) {
            if (!file->handleInOrder || !file->handleInOrder()) scanner_.scan(file->name, shownName(*file), file->base);
        }
        return;
    }
    const std::size_t most =
        shared_->keepFilesOpen ? std::min(filesAhead(workers_->size()), filesKeptOpen) : filesAhead(workers_->size());
    std::vector<AheadTask> tasks;
    bool more = true;
    for (;;) {
        // After a key wait, everything read before it is read again.
        if (pause_.waits() != waitsSeen_) {
            waitsSeen_ = pause_.waits();
            for (Entry& entry : ahead_) prepare(entry, tasks);
        }
        // Once every file before it has been shown, the next one is asked for in order, as a
        // walk without workers asks: a list's lines added since the last answer are read then.
        if (ahead_.empty()) more = true;
        // Topped up once half is used, in one go.
        if (more && ahead_.size() <= most / 2) more = topUp(next, most, tasks);
        post(tasks);
        if (ahead_.empty()) return;
        Entry entry = std::move(ahead_.front());
        ahead_.pop_front();
        scanInOrder(entry);
    }
}

bool FileWalk::topUp(const std::function<std::optional<WalkFile>(bool ahead)>& next, std::size_t most,
                     std::vector<AheadTask>& tasks) {
    for (;;) {
        // Whether files are held ahead of this one, asked before its place is made.
        const bool filesHeld = !ahead_.empty();
        if (ahead_.size() >= most || !holdOneMore()) return true;
        std::optional<WalkFile> file = next(filesHeld);
        if (!file) {
            ahead_.pop_back();
            return false;
        }
        ahead_.back().file = std::move(*file);
        prepare(ahead_.back(), tasks);
    }
}

bool FileWalk::holdOneMore() {
    try {
        ahead_.emplace_back();
        return true;
    } catch (const std::bad_alloc&) {
        // With no file held, the walk could not go on: the run fails as it would without workers.
        if (ahead_.empty()) throw;
        return false;
    }
}

void FileWalk::prepare(Entry& entry, std::vector<AheadTask>& tasks) {
    entry.read.reset();
    entry.waits = pause_.waits();
    try {
        std::shared_ptr<ReadAheadFile> read;
        if (spare_.empty()) {
            read = std::make_shared<ReadAheadFile>();
            read->budget = shared_->bytesHeld;
        } else {
            read = std::move(spare_.back());
            spare_.pop_back();
        }
        if (!scanner_.pathToReadAhead(entry.file.name, entry.file.base, read->path, read->listedRegular)) {
            spare_.push_back(std::move(read));
            return;
        }
        tasks.push_back(read);
        entry.read = std::move(read);
    } catch (const std::bad_alloc&) {
        // Memory short here: the main thread reads the file.
    }
}

// Each worker takes the next file in walk order, so that the file shown next is read by
// whichever worker is free; a consumer runs until nothing is left to take.
void FileWalk::post(std::vector<AheadTask>& tasks) {
    if (tasks.empty()) return;
    for (AheadTask& task : tasks) {
        ReadAheadFile& read = *task;
        if (!shared_->queue.push(std::move(task))) read.ready.set();  // read by the main thread
    }
    tasks.clear();
    if (const std::size_t more = shared_->queue.consumersToStart(workers_->size())) {
        try {
            workers_->post(
                [shared = shared_] {
                    // Many workers opening and closing small files at once queue on the process's
                    // descriptor table; on tables of their own they do not. A file kept open for the
                    // main thread must be opened in the process's table.
                    if (!shared->keepFilesOpen) useOwnDescriptorTable();
                    shared->queue.consumeAll([&](const AheadTask& task) { fill(*shared, task); });
                },
                more);
        } catch (const std::bad_alloc&) {
            // Counted as started all the same: the main thread reads the files.
        }
    }
}

void FileWalk::fill(Shared& shared, const AheadTask& task) {
    ReadAheadFile& read = *task;
    bool usable = false;
    // A file read again after a key wait leaves its first result with nobody to see it.
    if (!shared.dropped && task.use_count() > 1) {
        try {
            usable = readAhead(read.path, shared.phrase, shared.writtenTo, shared.keepFilesOpen, read);
        } catch (...) {
            usable = false;
        }
    }
    read.usable = usable;
    read.ready.set();
}

std::string_view FileWalk::shownName(const WalkFile& file) {
    if (!file.displayDirectory) return file.displayName;
    shown_.assign(*file.displayDirectory).append("\\").append(file.name);
    return shown_;
}

void FileWalk::scanInOrder(Entry& entry) {
    if (entry.file.handleInOrder && entry.file.handleInOrder()) return;
    if (!entry.read || entry.waits != pause_.waits()) {
        scanner_.scan(entry.file.name, shownName(entry.file), entry.file.base);
        return;
    }
    std::shared_ptr<ReadAheadFile> read = std::move(entry.read);
    // Rather than wait for a worker to come to it (at the start of a walk they are still
    // waking), the main thread reads the next files no worker has taken, its own first.
    while (!read->ready.isSet()) {
        const std::optional<AheadTask> task = shared_->queue.take();
        if (!task) break;
        fill(*shared_, *task);
    }
    read->ready.wait();
    if (read->usable) {
        scanner_.showReadAhead(shownName(entry.file), *read);
    } else {
        scanner_.scan(entry.file.name, shownName(entry.file), entry.file.base);
    }
    // Used again for a later file, which spares the allocator a result a file; the worker
    // that filled it has let go of it by the time it is counted alone here.
    if (read.use_count() == 1 && spare_.size() < filesAhead(workers_->size())) {
        read->clear();
        try {
            spare_.push_back(std::move(read));
        } catch (const std::bad_alloc&) {
            // Let go of instead.
        }
    }
}

}  // namespace gleaner
