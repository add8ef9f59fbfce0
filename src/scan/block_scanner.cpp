#include "scan/block_scanner.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/dos/dos_names.h"
#include "common/run_interrupted.h"
#include "common/run_error.h"
#include "report/report_texts.h"
#include "scan/block_search.h"
#include "common/upcase_text.h"

namespace gleaner {

namespace {

constexpr std::uint8_t ruleColour = 2;
constexpr std::uint8_t headerColour = 9;
constexpr std::uint8_t markerColour = 14;
constexpr std::string_view matchPrefix = "--  ";

// The block as a match line shows it: bytes 1 to 14 (tab, line ends, form feed...) removed.
// Every byte is copied and only the kept ones move the end on, so no branch depends on the data.
std::string_view cleanBlock(std::string_view block, std::array<char, blockSize>& cleaned) {
    std::size_t length = 0;
    for (const char byte : block.substr(0, blockSize)) {
        cleaned[length] = byte;
        length += static_cast<std::uint8_t>(byte - 1) >= 14 ? 1 : 0;
    }
    return {cleaned.data(), length};
}

}  // namespace

BlockScanner::BlockScanner(RunState& state, ReportChannels& channels, PagePause& pause, DosServices& dos)
    : state_(state), channels_(channels), pause_(pause), dos_(dos), reader_(dos) {}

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
    reader_.start(*file_, lengthLimit(*file_));
    channels_.progressFile(state_.targetSpec);
    writeHeader();
    auto piece = reader_.nextPiece();
    while (piece) {
        channels_.progressBytes(piece->size());
        findMatchingBlocks(*piece, state_.searchPhrase, matches_);
        reportMatches(*piece);
        if (channels_.console().stopRequested()) throw RunInterrupted{};
        piece = reader_.nextPiece();
    }
    writeNotFound();
}

void BlockScanner::closeScannedFile() {
    if (!file_) return;
    dos_.closeFile(*file_);
    file_.reset();
}

void BlockScanner::writeHeader() {
    const RunOptions& options = state_.options;
    const std::string name = upcaseText(state_.targetSpec);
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
void BlockScanner::reportMatches(std::string_view piece) {
    for (const std::size_t start : matches_) {
        const std::string_view block = piece.substr(start, blockSize);
        if (reportMatch(block) && reader_.readAgainFrom(start + block.size())) return;
    }
}

bool BlockScanner::reportMatch(std::string_view block) {
    bool waited = false;
    const std::string_view cleaned = cleanBlock(block, cleaned_);
    if (!state_.options.screenOff) {
        channels_.setScreenColour(markerColour);
        channels_.screenText(matchPrefix);
        channels_.setScreenColour(state_.options.textColour);
        waited = screenLine({cleaned});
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
        channels_.screenText(" --NOT FOUND");
        channels_.screenLineEnd();
    }
    if (state_.options.toFile) fileLine({state_.searchPhrase, " --NOT FOUND"});
}

// A screen line of the report, followed by the page check.
bool BlockScanner::screenLine(std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) channels_.screenText(piece);
    channels_.screenLineEnd();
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
