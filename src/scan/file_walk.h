#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_identity.h"
#include "common/run_state.h"
#include "platform/dos/dos_services.h"
#include "platform/dos/offset_file.h"
#include "report/page_pause.h"
#include "scan/block_scanner.h"
#include "scan/ordered_read_ahead.h"
#include "scan/scan_workers.h"

namespace gleaner {

// A file of a walk: the name it is opened by, resolved as base says, and the name its header shows.
struct WalkFile {
    std::string name;
    std::string displayName;
    OpenBase base = OpenBase::currentDirectory;
    // When given, called when the main thread comes to the file, before anything of it is
    // shown: true when it dealt with the file itself, and the file is not scanned. It is told
    // the host path that a worker opened, read and searched the file at, whose result is then
    // shown, or empty text when the file is read now.
    std::function<bool(std::string_view readAheadPath)> handleInOrder;
    // When given, the header shows this directory, a backslash and name in place of
    // displayName, made when the main thread comes to the file; it lasts as long as the walk.
    std::optional<std::string_view> displayDirectory;
};

// Scans the files of a walk in its order: the main thread reports each in order exactly as
// BlockScanner::scan reports it, while the workers open, read and search the regular files that
// come next. A file they could not take (missing, unreadable, no regular file, too large, one
// the run writes) is read by the main thread in order as without them, its failure included;
// what was read before a key wait is read again after it.
class FileWalk {
public:
    // The workers, the report's channels and the pause are the scanner's. A file that
    // keptForMainThread holds true for, like those the run writes, is never read ahead.
    FileWalk(BlockScanner& scanner, const RunState& state,
             const std::function<bool(const OffsetFile&)>& keptForMainThread = nullptr);
    FileWalk(const FileWalk&) = delete;
    FileWalk& operator=(const FileWalk&) = delete;

    // Scans every file that next gives until it gives nothing when the main thread comes to its
    // answer. next is told whether it is asked ahead, while files before it are still to be
    // shown: nothing then is no end, and it is asked again once they have been, as a walk
    // without workers asks it.
    void scanAll(const std::function<std::optional<WalkFile>(bool ahead)>& next);

    // The most files read ahead by that many workers, and the most bytes of matching blocks
    // they hold at once.
    static std::size_t filesAhead(std::size_t workers);
    static constexpr std::size_t bytesAhead = 4 << 20;
    // The most files read ahead under a page pause, where each stays open until it is shown.
    static constexpr std::size_t filesKeptOpen = 16;

private:
    // One file's read ahead: opened, read whole and searched by a worker.
    struct Read {
        struct Input {
            WalkFile file;
            std::string path;                  // the host path the worker opens
            bool listedRegular = false;        // its search listed a regular file there
            std::uint64_t waits = 0;           // the key waits there had been when it was queued
            std::uint64_t directoryScope = 0;  // see OffsetFile::openRegular
        };
        using Result = ReadAheadFile;
        std::string phrase;
        std::function<bool(const OffsetFile&)> writtenTo;  // the files the run writes, never read ahead
        bool keepFilesOpen = false;
        // Held by the results apart from the rest, as a result outlives the walk's jobs.
        std::shared_ptr<std::atomic<std::size_t>> bytesHeld = std::make_shared<std::atomic<std::size_t>>(0);
        bool read(const Input& input, Result& result) const;
        void onWorker() const;
        static constexpr bool mainThreadTakesJobs = true;
    };
    using ReadAhead = OrderedReadAhead<Read>;

    void scanAhead(ReadAhead& readAhead, const std::function<std::optional<WalkFile>(bool ahead)>& next);
    // Asks next for files until most are held ahead or memory is short, preparing each for the
    // workers; false once next has nothing more now.
    bool topUp(ReadAhead& readAhead, const std::function<std::optional<WalkFile>(bool ahead)>& next);
    // Makes the file's read ahead ready to be queued: false where the main thread is to read it.
    bool prepare(Read::Input& input);
    // Shows the file of turn, the next in order: its result, or the file read now.
    void scanInOrder(const ReadAhead::Turn& turn);
    std::string_view shownName(const WalkFile& file);

    BlockScanner& scanner_;
    ScanWorkers* workers_;
    PagePause& pause_;
    Read read_;
    std::uint64_t waitsSeen_ = 0;
    // A pattern's files are opened relative to its directory, opened anew after a key wait.
    std::uint64_t directoryScope_ = OffsetFile::newDirectoryScope();
    std::string shown_;  // the name a header shows, made as its file is shown
};

}  // namespace gleaner
