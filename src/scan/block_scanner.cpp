#include "scan/block_scanner.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "common/run_error.h"
#include "common/run_interrupted.h"
#include "platform/dos/dos_names.h"
#include "scan/block_search.h"
#include "scan/match_text.h"
#include "scan/offset_file_source.h"
#include "scan/parallel_pieces.h"

namespace gleaner {

BlockScanner::BlockScanner(const RunState& state, ReportChannels& channels, PagePause& pause, ScanSink& sink,
                           DosServices& dos, ScanWorkers* workers)
    : state_(state),
      channels_(channels),
      pause_(pause),
      sink_(sink),
      dos_(dos),
      files_(dos.files()),
      workers_(workers),
      fileSource_(files_) {}

void BlockScanner::openScannedFile(std::string_view name, OpenBase base) {
    closeScannedFile();
    const std::string_view cut = cutDosName(name);
    refuseUnopenableName(cut);
    // Reads are untranslated bytes on every file, a device included.
    file_ = dos_.openExisting(cut, FileAccess::readOnly, base);
}

void BlockScanner::scan(std::string_view name, std::string_view displayName, OpenBase base) {
    openScannedFile(name, base);
    scanFile(displayName);
    closeScannedFile();
}

void BlockScanner::scanFile(std::string_view displayName) {
    if (!file_) throw RunError{errors::internalError, {}};
    // Taken before the header, which may itself go into this very file.
    const std::optional<std::uint64_t> limit = lengthLimit(*file_);
    fileSource_.use(*file_);
    reader_.start(fileSource_, limit);
    channels_.progressFile(displayName);
    found_ = false;
    // Nothing is read yet: a key wait in the header changes nothing read before it.
    sink_.fileStarted(displayName);
    std::uint64_t goOnAt = 0;
    if (workers_ != nullptr && workers_->size() > 0 && files_.fileKind(*file_) == FileKind::regular) {
        const std::uint64_t length = files_.fileLength(*file_);
        goOnAt = scanInParallel(limit ? std::min(length, *limit) : length);
    }
    if (goOnAt > 0) reader_.resumeAt(goOnAt);
    showPieces(true);
    sink_.fileEnded(found_);
}

void BlockScanner::showPieces(bool countProgress) {
    while (const std::optional<std::string_view> piece = reader_.nextPiece()) {
        if (countProgress) channels_.progressBytes(piece->size());
        findMatchingBlocks(*piece, state_.searchPhrase, matches_);
        const std::uint64_t offset = reader_.position() - piece->size();
        const ScanPiece found{offset, piece->size(), &matches_, *piece, {}, nullptr};
        if (const std::optional<std::uint64_t> end = showMatches(found, reader_.readsAgain())) {
            reader_.readAgainFrom(static_cast<std::size_t>(*end - offset));
        }
        if (channels_.console().stopRequested()) throw RunInterrupted{};
    }
}

// What a reading from the first block to the last shows: the pieces' matches in file order. Where
// the file ends inside a piece (it shrank, or gives less than its length says), the reading in
// turn goes on from there, asking the length again as it does after each of its own pieces. After
// a key wait the rest is read anew, as the file is then.
std::uint64_t BlockScanner::scanInParallel(std::uint64_t length) {
    std::uint64_t from = 0;
    // A file of one piece gains nothing from the workers.
    while (length > from && length - from > BlockReader::defaultPieceSize) {
        // The workers read the file through references to this copy, kept until they are done.
        const std::shared_ptr<OffsetFile> file = files_.offsetFile(*file_);
        std::optional<ParallelPieces> pieces;
        try {
            pieces.emplace(*workers_, *file, state_.searchPhrase, from, length, ParallelPieces::workerPieceSize);
        } catch (const std::bad_alloc&) {
            // No room for a piece beside the reader's own: the rest is read as without workers.
            return from;
        }
        std::optional<std::uint64_t> readAgainAt;
        while (const std::optional<ScanPiece> piece = pieces->next()) {
            channels_.progressBytes(piece->length);
            readAgainAt = showMatches(*piece, true);
            if (channels_.console().stopRequested()) throw RunInterrupted{};
            if (readAgainAt) break;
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
    channels_.progressFile(displayName, read.length);
    found_ = false;
    std::optional<std::uint64_t> readAgainAt;
    if (sink_.fileStarted(displayName)) {
        readAgainAt = 0;
    } else {
        readAgainAt = showMatches({0, read.length, &read.matches, {}, read.matchTexts, &read.matchTextEnds}, true);
    }
    if (readAgainAt) {
        OffsetFileSource source(*read.file);
        reader_.start(source);
        if (*readAgainAt > 0) reader_.resumeAt(*readAgainAt);
        showPieces(false);
    }
    sink_.fileEnded(found_);
}

void BlockScanner::closeScannedFile() {
    if (!file_) return;
    files_.closeFile(*file_);
    file_.reset();
}

// The file may have changed while the user read a page: after a key wait, whatever follows
// the block just reported is read again rather than shown as it was before the wait.
std::optional<std::uint64_t> BlockScanner::showMatches(const ScanPiece& piece, bool waitsEnd) {
    std::size_t textStart = 0;
    for (std::size_t i = 0; i < piece.matches->size(); ++i) {
        std::string_view text;
        if (piece.matchTextEnds != nullptr) {
            const std::size_t textEnd = (*piece.matchTextEnds)[i];
            text = piece.matchTexts.substr(textStart, textEnd - textStart);
            textStart = textEnd;
        } else {
            text = matchText(piece.bytes.substr((*piece.matches)[i], blockSize), cleaned_);
        }
        found_ = true;
        if (sink_.blockFound(text) && waitsEnd) return piece.blockEnd(i);
    }
    return std::nullopt;
}

// A file the program itself is writing (the report file, or the file standard output goes
// to), scanned as it grows, would feed on its own lines for ever: its scan ends at the
// length it had when the scan began, every line the run had ended by then included.
std::optional<std::uint64_t> BlockScanner::lengthLimit(FileNumber file) {
    if (!channels_.writesTo(file)) return std::nullopt;
    channels_.flushOutput();
    return files_.fileLength(file);
}

}  // namespace gleaner
