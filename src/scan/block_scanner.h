#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/dos/dos_services.h"
#include "report/page_pause.h"
#include "report/report_channels.h"
#include "common/run_state.h"
#include "scan/block_reader.h"
#include "scan/scan_workers.h"

namespace gleaner {

// Reads the scanned file in 70-byte blocks and reports every block that holds the phrase.
class BlockScanner {
public:
    // With workers that have threads, the part of a regular file that it holds when its scan
    // begins is read and searched on them; without, every piece is read here.
    BlockScanner(RunState& state, ReportChannels& channels, PagePause& pause, DosServices& dos,
                 ScanWorkers* workers = nullptr);

    // The whole report of one file: opens name (resolved as base says), shows displayName in
    // its header, scans it, closes it and clears the run's found-in-file flag; raises a
    // RunError on refusal, with nothing of the file's report written when the open fails.
    void scan(std::string_view name, std::string_view displayName, OpenBase base = OpenBase::currentDirectory);

    // Opens name as the scanned file (read only, never created); raises a RunError on refusal.
    // base says where a bare name is resolved (a name found by a pattern: the searched directory).
    void openScannedFile(std::string_view name, OpenBase base = OpenBase::currentDirectory);
    // Writes the header, every matching block and, when nothing matched, the not-found line.
    void scanFile();
    // Closes the scanned file; no effect when none is open.
    void closeScannedFile();

private:
    void writeHeader();
    // Reads the file's first length bytes on the workers and reports their matches; returns
    // where the reading goes on, or nothing when the file ended before.
    std::optional<std::uint64_t> scanInParallel(std::uint64_t length);
    // Reports the matching blocks of the piece. After a key wait that follows a block, readAgain
    // is given the offset in the piece after it and says whether the rest is to be read again,
    // which ends the report of this piece; returns whether it did.
    bool reportMatches(std::string_view piece, const std::vector<std::size_t>& matches,
                       const std::function<bool(std::size_t)>& readAgain);
    // Reports one matching block; returns whether a key was waited for after its screen line.
    bool reportMatch(std::string_view block);
    void writeNotFound();
    bool screenLine(std::initializer_list<std::string_view> pieces);
    void fileLine(std::initializer_list<std::string_view> pieces);
    std::optional<std::uint64_t> lengthLimit(FileNumber file);

    RunState& state_;
    ReportChannels& channels_;
    PagePause& pause_;
    DosServices& dos_;
    ScanWorkers* workers_;
    std::optional<FileNumber> file_;
    BlockReader reader_;
    std::vector<std::size_t> matches_;
    std::array<char, blockSize> cleaned_{};  // the match line's block, bytes 1 to 14 removed
};

}  // namespace gleaner
