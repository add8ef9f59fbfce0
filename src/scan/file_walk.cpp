#include "scan/file_walk.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/dos/offset_file.h"
#include "scan/block_search.h"

namespace gleaner {

// What the walk and its tasks share: the tasks read it, only the main line changes it, and only
// before it posts them.
struct FileWalk::Shared {
    std::string phrase;
    std::function<bool(const OffsetFile&)> writtenTo;  // the files the run writes, never read ahead
    bool keepFilesOpen = false;
    std::atomic<bool> dropped{false};
    std::atomic<std::size_t> bytesHeld{0};
};

namespace {

// The file a worker reads: one larger than a piece is left for its turn, where it is read in pieces.
constexpr std::size_t largestAhead = BlockReader::defaultPieceSize;

// Reads the file at path whole, as a reading at this moment sees it, and keeps its matching
// blocks; false when it is to be taken at its turn instead.
bool readAhead(const std::string& path, const std::string& phrase,
               const std::function<bool(const OffsetFile&)>& writtenTo, bool keepOpen, ReadAheadFile& read) {
    std::shared_ptr<OffsetFile> file = OffsetFile::openRegular(path);
    if (!file || writtenTo(*file)) return false;
    if (file->lengthAtOpen() >= largestAhead) return false;
    thread_local std::vector<char> bytes(largestAhead);
    thread_local std::vector<std::size_t> matches;
    // One byte more than the length: a file that grew since is left for its turn, followed as it grows.
    const std::size_t count = static_cast<std::size_t>(file->lengthAtOpen()) + 1;
    const std::size_t delivered = file->readAt(bytes.data(), count, 0);
    if (delivered == count) return false;
    const std::string_view content(bytes.data(), delivered);
    findMatchingBlocks(content, phrase, matches);
    const std::size_t held = matches.size() * blockSize;
    if (read.budget->fetch_add(held) + held > FileWalk::bytesAhead) {
        read.budget->fetch_sub(held);
        return false;
    }
    read.heldBytes = held;
    read.length = delivered;
    for (const std::size_t start : matches) {
        read.blocks.append(content.substr(start, blockSize));
        read.offsets.push_back(start);
    }
    if (keepOpen) read.file = std::move(file);
    return true;
}

}  // namespace

std::size_t FileWalk::filesAhead(std::size_t workers) { return std::min<std::size_t>(8 * workers, 128); }

FileWalk::FileWalk(BlockScanner& scanner, const RunState& state,
                   const std::function<bool(const OffsetFile&)>& keptForTurn)
    : scanner_(scanner),
      workers_(scanner.workers() != nullptr && scanner.workers()->size() > 0 ? scanner.workers() : nullptr),
      pause_(scanner.pause()),
      shared_(std::make_shared<Shared>()) {
    shared_->phrase = state.searchPhrase;
    // Only a page pause waits for a key, after which the rest of a file is read again.
    shared_->keepFilesOpen = state.options.pauseMode;
    // The files the run writes grow with its report: they are scanned at their turn, up to
    // the length they have then.
    shared_->writtenTo = scanner.channels().writtenFileTest();
    if (keptForTurn) {
        shared_->writtenTo = [written = shared_->writtenTo, keptForTurn](const OffsetFile& file) {
            return written(file) || keptForTurn(file);
        };
    }
    waitsSeen_ = pause_.waits();
}

FileWalk::~FileWalk() { shared_->dropped = true; }

void FileWalk::scanAll(const std::function<std::optional<WalkFile>()>& next) {
    if (workers_ == nullptr) {
        while (const std::optional<WalkFile> file = next()) {
            if (!file->takeTurn || !file->takeTurn()) scanner_.scan(file->name, file->displayName, file->base);
        }
        return;
    }
    const std::size_t most = filesAhead(workers_->size());
    std::vector<AheadTask> tasks;
    bool more = true;
    for (;;) {
        // After a key wait, everything read before it is read again.
        if (pause_.waits() != waitsSeen_) {
            waitsSeen_ = pause_.waits();
            for (Entry& entry : ahead_) prepare(entry, tasks);
        }
        // Topped up once half is used, in one go.
        if (more && ahead_.size() <= most / 2) {
            while (ahead_.size() < most) {
                std::optional<WalkFile> file = next();
                if (!file) {
                    more = false;
                    break;
                }
                ahead_.push_back(Entry{std::move(*file), nullptr, 0});
                prepare(ahead_.back(), tasks);
            }
        }
        post(tasks);
        if (ahead_.empty()) return;
        Entry entry = std::move(ahead_.front());
        ahead_.pop_front();
        scanTurn(entry);
    }
}

void FileWalk::prepare(Entry& entry, std::vector<AheadTask>& tasks) {
    entry.read.reset();
    entry.waits = pause_.waits();
    std::optional<std::string> path = scanner_.pathToReadAhead(entry.file.name, entry.file.base);
    if (!path) return;
    entry.read = std::make_shared<ReadAheadFile>();
    entry.read->budget = std::shared_ptr<std::atomic<std::size_t>>(shared_, &shared_->bytesHeld);
    tasks.push_back(AheadTask{std::move(*path), entry.read});
}

// A few files to a task: each wake of a worker costs more than reading a small file.
void FileWalk::post(std::vector<AheadTask>& tasks) {
    constexpr std::size_t filesPerTask = 8;
    for (std::size_t first = 0; first < tasks.size(); first += filesPerTask) {
        const auto begin = tasks.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = tasks.begin() + static_cast<std::ptrdiff_t>(std::min(first + filesPerTask, tasks.size()));
        workers_->post([shared = shared_,
                        batch = std::vector<AheadTask>(std::make_move_iterator(begin), std::make_move_iterator(end)),
                        &workers = *workers_] {
            for (const AheadTask& task : batch) {
                bool usable = false;
                if (!shared->dropped) {
                    try {
                        usable =
                            readAhead(task.path, shared->phrase, shared->writtenTo, shared->keepFilesOpen, *task.read);
                    } catch (...) {
                        usable = false;
                    }
                }
                workers.publish([&task, usable] {
                    task.read->usable = usable;
                    task.read->done = true;
                });
            }
        });
    }
    tasks.clear();
}

void FileWalk::scanTurn(Entry& entry) {
    if (entry.file.takeTurn && entry.file.takeTurn()) return;
    if (!entry.read || entry.waits != pause_.waits()) {
        scanner_.scan(entry.file.name, entry.file.displayName, entry.file.base);
        return;
    }
    const std::shared_ptr<ReadAheadFile> read = std::move(entry.read);
    workers_->waitFor([&read] { return read->done; });
    if (!read->usable) {
        scanner_.scan(entry.file.name, entry.file.displayName, entry.file.base);
        return;
    }
    scanner_.showReadAhead(entry.file.displayName, *read);
}

}  // namespace gleaner
