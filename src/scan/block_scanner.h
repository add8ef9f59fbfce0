#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_state.h"
#include "platform/dos/dos_services.h"
#include "platform/dos/offset_file.h"
#include "report/page_pause.h"
#include "report/report_channels.h"
#include "report/scan_sink.h"
#include "scan/block_reader.h"
#include "scan/dos_file_source.h"
#include "scan/scan_piece.h"
#include "scan/scan_workers.h"

namespace gleaner {

// A file read and searched ahead of its turn by a worker: its matching blocks as they were then.
struct ReadAheadFile {
    ReadAheadFile() = default;
    ~ReadAheadFile() { releaseBudget(); }
    ReadAheadFile(const ReadAheadFile&) = delete;
    ReadAheadFile& operator=(const ReadAheadFile&) = delete;

    std::vector<std::size_t> matches;  // where each matching block starts in the file
    // The match lines' texts of those blocks, one after another, and where each ends.
    std::string matchTexts;
    std::vector<std::uint32_t> matchTextEnds;
    std::uint64_t length = 0;          // the bytes read
    std::shared_ptr<OffsetFile> file;  // kept open for a reading again after a key wait
    // The bytes of blocks counted against budget, the walk's bound, while this is kept.
    std::size_t heldBytes = 0;
    std::shared_ptr<std::atomic<std::size_t>> budget;

    // Ready to be filled again; only once no worker holds it.
    void clear() {
        releaseBudget();
        matches.clear();
        matchTexts.clear();
        matchTextEnds.clear();
        length = 0;
        file.reset();
    }

private:
    void releaseBudget() {
        if (budget && heldBytes > 0) *budget -= heldBytes;
        heldBytes = 0;
    }
};

// Reads the scanned file in 70-byte blocks and hands every block that holds the phrase to sink.
class BlockScanner {
public:
    // With workers that have threads, the part of a regular file that it holds when its scan
    // begins is read and searched on them; without, every piece is read here.
    // channels: the progress, the stop request and the files the run writes; pause: the key
    // waits, for the walks over this scanner.
    BlockScanner(const RunState& state, ReportChannels& channels, PagePause& pause, ScanSink& sink, DosServices& dos,
                 ScanWorkers* workers = nullptr);

    // The whole report of one file: opens name (resolved as base says), reports it as
    // displayName, scans it and closes it; raises a RunError on refusal, with nothing of the
    // file's report written when the open fails.
    void scan(std::string_view name, std::string_view displayName, OpenBase base = OpenBase::currentDirectory);

    // Opens name as the scanned file (read only, never created); raises a RunError on refusal.
    // base says where a bare name is resolved (a name found by a pattern: the searched directory).
    void openScannedFile(std::string_view name, OpenBase base = OpenBase::currentDirectory);
    // Hands the sink the file's start as displayName, every matching block and its end.
    void scanFile(std::string_view displayName);
    // Closes the scanned file; no effect when none is open.
    void closeScannedFile();

    ScanWorkers* workers() const { return workers_; }
    ReportChannels& channels() const { return channels_; }
    PagePause& pause() const { return pause_; }

    // Writes into path (its storage kept) the host path a worker may open ahead of time to read
    // the file that scan would open; false when the name is refused or names a device.
    // listedRegular: whether the directory search it came from listed a regular file.
    bool pathToReadAhead(std::string_view name, OpenBase base, std::string& path, bool& listedRegular);
    // The whole report of a file read ahead, as scan would have shown it then, as displayName.
    // After a key wait the rest of the file is read again from the file kept open, as the file
    // is then.
    void showReadAhead(std::string_view displayName, const ReadAheadFile& read);

private:
    // Reads the file's first length bytes on the workers and reports their matches; returns
    // where the reading in turn goes on: length, or before it where the file ended sooner.
    std::uint64_t scanInParallel(std::uint64_t length);
    // Reads the pieces reader_ gives to the end of its scan and reports their matching blocks;
    // after a key wait the rest is read again. countProgress: whether the pieces' bytes are
    // counted as scanned (those of a file read ahead were, when it was shown).
    void showPieces(bool countProgress);
    // Hands the sink the matching blocks of piece. After a key wait that follows a block, when
    // waitsEnd, the rest of the piece is not shown: returns where in the file that block ends,
    // from where the rest of the file is to be read again.
    std::optional<std::uint64_t> showMatches(const ScanPiece& piece, bool waitsEnd);
    std::optional<std::uint64_t> lengthLimit(FileNumber file);

    const RunState& state_;
    ReportChannels& channels_;
    PagePause& pause_;
    ScanSink& sink_;
    DosServices& dos_;
    OpenFiles& files_;
    ScanWorkers* workers_;
    std::optional<FileNumber> file_;
    DosFileSource fileSource_;
    BlockReader reader_;
    std::vector<std::size_t> matches_;
    std::array<char, blockSize> cleaned_{};  // the match line's block, bytes 1 to 14 removed
    bool found_ = false;                     // whether a block of the file in hand matched
};

}  // namespace gleaner
