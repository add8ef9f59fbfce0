#include "scan/block_scanner.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "common/run_error.h"
#include "common/run_interrupted.h"
#include "common/upcase_text.h"
#include "platform/dos/dos_names.h"
#include "report/report_texts.h"
#include "scan/block_search.h"
#include "scan/match_text.h"
#include "scan/parallel_pieces.h"

namespace gleaner {

namespace {

constexpr std::uint8_t ruleColour = 2;
constexpr std::uint8_t headerColour = 9;
constexpr std::uint8_t markerColour = 14;
constexpr std::string_view matchPrefix = "--  ";
constexpr std::string_view notFound = " --NOT FOUND";

}  // namespace

BlockScanner::BlockScanner(RunState& state, ReportChannels& channels, PagePause& pause, DosServices& dos,
                           ScanWorkers* workers)
    : state_(state), channels_(channels), pause_(pause), dos_(dos), workers_(workers), reader_(dos) {}

void BlockScanner::openScannedFile(std::string_view name, OpenBase base) {
    closeScannedFile();
    const std::string_view cut = cutDosName(name);
    refuseUnopenableName(cut);
    // Reads are untranslated bytes on every file, a device included.
    file_ = dos_.openExisting(cut, FileAccess::readOnly, base);
}

void BlockScanner::scan(std::string_view name, std::string_view displayName, OpenBase base) {
    openScannedFile(name, base);
    state_.targetSpec = displayName;
    scanFile();
    closeScannedFile();
    state_.foundInFile = false;
}

void BlockScanner::scanFile() {
    if (!file_) throw RunError{errors::internalError, {}};
    // Taken before the header, which may itself go into this very file.
    const std::optional<std::uint64_t> limit = lengthLimit(*file_);
    reader_.start(*file_, limit);
    channels_.progressFile(state_.targetSpec);
    writeHeader();
    std::uint64_t goOnAt = 0;
    if (workers_ != nullptr && workers_->size() > 0 && dos_.fileKind(*file_) == FileKind::regular) {
        const std::uint64_t length = dos_.fileLength(*file_);
        goOnAt = scanInParallel(limit ? std::min(length, *limit) : length);
    }
    if (goOnAt > 0) reader_.resumeAt(goOnAt);
    auto piece = reader_.nextPiece();
    const auto readAgain = [this](std::size_t offset) { return reader_.readAgainFrom(offset); };
    while (piece) {
        channels_.progressBytes(piece->size());
        findMatchingBlocks(*piece, state_.searchPhrase, matches_);
        reportMatches(*piece, matches_, readAgain);
        if (channels_.console().stopRequested()) throw RunInterrupted{};
        piece = reader_.nextPiece();
    }
    writeNotFound();
}

// What a reading from the first block to the last shows: the pieces' matches in file order. Where
// the file ends inside a piece (it shrank, or gives less than its length says), the reading in
// turn goes on from there, asking the length again as it does after each of its own pieces. After
// a key wait the rest is read anew, as the file is then.
std::uint64_t BlockScanner::scanInParallel(std::uint64_t length) {
    std::uint64_t from = 0;
    // A file of one piece gains nothing from the workers.
    while (length > from && length - from > BlockReader::defaultPieceSize) {
        std::optional<ParallelPieces> pieces;
        try {
            pieces.emplace(*workers_, dos_.offsetFile(*file_), state_.searchPhrase, from, length,
                           ParallelPieces::workerPieceSize);
        } catch (const std::bad_alloc&) {
            // No room for a piece beside the reader's own: the rest is read as without workers.
            return from;
        }
        std::optional<std::uint64_t> readAgainAt;
        while (const std::optional<ParallelPieces::Piece> piece = pieces->next()) {
            channels_.progressBytes(piece->length);
            std::size_t textStart = 0;
            bool waited = false;
            for (std::size_t i = 0; i < piece->matches->size() && !waited; ++i) {
                const std::size_t textEnd = (*piece->matchTextEnds)[i];
                waited = reportMatchText(piece->matchTexts.substr(textStart, textEnd - textStart));
                textStart = textEnd;
                if (waited) {
                    const std::size_t start = (*piece->matches)[i];
                    readAgainAt = piece->offset + start + std::min(blockSize, piece->length - start);
                }
            }
            if (channels_.console().stopRequested()) throw RunInterrupted{};
            if (waited) break;
            from = piece->offset + piece->length;
        }
        if (!readAgainAt) return from;
        from = *readAgainAt;
    }
    return from;
}

bool BlockScanner::pathToReadAhead(std::string_view name, OpenBase base, std::string& path, bool& listedRegular) {
    const std::string_view cut = cutDosName(name);
    try {
        refuseUnopenableName(cut);
    } catch (const RunError&) {
        return false;
    }
    return dos_.hostPathToOpen(cut, base, path, listedRegular);
}

void BlockScanner::showReadAhead(std::string_view displayName, const ReadAheadFile& read) {
    state_.targetSpec = displayName;
    channels_.progressFile(state_.targetSpec, read.length);
    const std::uint64_t waits = pause_.waits();
    writeHeader();
    std::optional<std::uint64_t> readAgainAt;
    if (pause_.waits() != waits) {
        readAgainAt = 0;
    } else {
        for (std::size_t i = 0; i < read.offsets.size(); ++i) {
            const std::string_view block = std::string_view(read.blocks).substr(i * blockSize, blockSize);
            if (reportMatch(block)) {
                readAgainAt = read.offsets[i] + block.size();
                break;
            }
        }
    }
    if (readAgainAt) scanRestOf(*read.file, *readAgainAt);
    writeNotFound();
    state_.foundInFile = false;
}

// As BlockReader reads a file to its end, through a file that other threads may read too.
void BlockScanner::scanRestOf(const OffsetFile& file, std::uint64_t offset) {
    AlignedBuffer buffer(BlockReader::defaultPieceSize);
    for (;;) {
        const std::size_t delivered = file.readAt(buffer.data(), buffer.size(), offset);
        if (offset > 0 && delivered == 0) return;
        const std::string_view piece(buffer.data(), delivered);
        findMatchingBlocks(piece, state_.searchPhrase, matches_);
        std::optional<std::uint64_t> readAgainAt;
        reportMatches(piece, matches_, [&](std::size_t after) {
            readAgainAt = offset + after;
            return true;
        });
        if (channels_.console().stopRequested()) throw RunInterrupted{};
        if (readAgainAt) {
            offset = *readAgainAt;
        } else {
            if (delivered < buffer.size()) return;
            offset += delivered;
        }
    }
}

void BlockScanner::closeScannedFile() {
    if (!file_) return;
    dos_.closeFile(*file_);
    file_.reset();
}

void BlockScanner::writeHeader() {
    const RunOptions& options = state_.options;
    upcaseTextInto(state_.targetSpec, headerName_);
    const std::string_view name = headerName_;
    const std::string_view phrase = state_.searchPhrase;
    if (!options.screenOff) {
        channels_.setScreenColour(ruleColour);
        screenLine({ruleText});
        channels_.setScreenColour(headerColour);
        screenLine({"FILE: ", name});
        screenLine({"SEARCHING FOR ** ", phrase, " **"});
        channels_.setScreenColour(options.textColour);
        screenLine({" "});
    }
    if (options.toFile) {
        fileLine({ruleText});
        fileLine({"FILE: ", name});
        fileLine({"SEARCHING FOR ** ", phrase, " **"});
        fileLine({" "});
    }
}

// The file may have changed while the user read a page: after a key wait, whatever follows
// the block just reported is read again rather than shown as it was before the wait.
bool BlockScanner::reportMatches(std::string_view piece, const std::vector<std::size_t>& matches,
                                 const std::function<bool(std::size_t)>& readAgain) {
    for (const std::size_t start : matches) {
        const std::string_view block = piece.substr(start, blockSize);
        if (reportMatch(block) && readAgain(start + block.size())) return true;
    }
    return false;
}

bool BlockScanner::reportMatch(std::string_view block) { return reportMatchText(matchText(block, cleaned_)); }

bool BlockScanner::reportMatchText(std::string_view cleaned) {
    bool waited = false;
    if (!state_.options.screenOff) {
        channels_.setScreenColour(markerColour);
        channels_.screenText(matchPrefix);
        channels_.setScreenColour(state_.options.textColour);
        channels_.screenText(cleaned);
        waited = endScreenLine({matchPrefix, cleaned});
    }
    if (state_.options.toFile) fileLine({matchPrefix, cleaned});
    state_.foundInFile = true;
    return waited;
}

// Printed in the colour in force and never followed by a page check.
void BlockScanner::writeNotFound() {
    if (state_.foundInFile) return;
    if (!state_.options.screenOff) {
        channels_.screenText(state_.searchPhrase);
        channels_.screenText(notFound);
        channels_.screenLineEndShowing({state_.searchPhrase, notFound});
    }
    if (state_.options.toFile) fileLine({state_.searchPhrase, notFound});
}

// A screen line of the report, followed by the page check; the report file copies it as it is.
bool BlockScanner::screenLine(std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) channels_.screenText(piece);
    return endScreenLine(pieces);
}

bool BlockScanner::endScreenLine(std::initializer_list<std::string_view> fileLine) {
    channels_.screenLineEndShowing(fileLine);
    return pause_.pageCheck();
}

void BlockScanner::fileLine(std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) channels_.fileText(piece);
    channels_.fileLineEnd();
}

// A file the program itself is writing (the report file, or the file standard output goes
// to), scanned as it grows, would feed on its own lines for ever: its scan ends at the
// length it had when the scan began, every line the run had ended by then included.
std::optional<std::uint64_t> BlockScanner::lengthLimit(FileNumber file) {
    if (!channels_.writesTo(file)) return std::nullopt;
    channels_.flushReportFile();
    return dos_.fileLength(file);
}

}  // namespace gleaner
