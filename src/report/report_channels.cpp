#include "report/report_channels.h"

#include <algorithm>
#include <array>
#include <new>

#include "common/run_error.h"
#include "common/run_interrupted.h"
#include "platform/dos/dos_names.h"

namespace gleaner {

namespace {

constexpr std::uint8_t startAttribute = 7;
constexpr char endOfTextMark = '\x1a';
constexpr std::uint64_t endMarkWindow = 256;
// The report file's lines are written in chunks of up to this many bytes.
constexpr std::size_t reportChunk = 65536;
constexpr std::string_view reportLineEnd = "\r\n";

}  // namespace

ReportChannels::ReportChannels(PcConsole& console, DosServices& dos)
    : console_(console), dos_(dos), files_(dos.files()) {}

ReportChannels::~ReportChannels() {
    if (reportFile_) files_.noteEndedLines(*reportFile_, {}, 0);
    if (screenStarted_) files_.watchStreamWaits({});
}

void ReportChannels::startScreen() {
    runStart_ = ProgressMeter::Clock::now();
    screenStarted_ = true;
    // Whoever reads the output while the program waits for a stream finds every line so far;
    // with the screen off, a stream that trickles in shows its progress before a piece of it has come.
    files_.watchStreamWaits([this](std::uint64_t bytesInHand) -> std::optional<ProgressMeter::Clock::duration> {
        console_.flushOutput();
        if (!progress_) return std::nullopt;
        return progressWhileWaiting(bytesInHand);
    });
    screen_.attribute = startAttribute;
    const CursorPosition found = console_.takeOver();
    screen_.cursorRow = std::clamp(found.row, 1, screenRows);
    screen_.cursorColumn = std::clamp(found.column, 1, screenColumns);
    // The bottom row stands outside the scrolling area: output never starts there.
    if (screen_.cursorRow == screenRows) lineEnd();
}

void ReportChannels::setScreenColour(std::uint8_t foreground) { screen_.attribute = foreground & 0x0f; }

void ReportChannels::screenText(std::string_view text) {
    if (console_.breakRequested()) {
        console_.drainKeys();
        throw RunInterrupted{};
    }
    if (text.empty()) return;
    // An item that fits on a row is never split; a longer one starts where the cursor is.
    if (text.size() <= static_cast<std::size_t>(screenColumns) &&
        static_cast<std::size_t>(screen_.cursorColumn) + text.size() - 1 > static_cast<std::size_t>(screenColumns)) {
        lineEnd();
    }
    put(text);
}

void ReportChannels::screenLineEnd() { lineEnd(); }

void ReportChannels::screenLineEndShowing(std::initializer_list<std::string_view> fileLine) {
    if (reportFile_) {
        std::size_t size = reportLineEnd.size();
        for (const std::string_view item : fileLine) size += item.size();
        makeRoom(size);
        reportLines_->addShownLine(fileLine);
        noteLines();
    }
    lineEnd();
}

void ReportChannels::screenTab(int column) {
    const int target = std::clamp(column, 1, screenColumns);
    if (target < screen_.cursorColumn) lineEnd();
    put(std::string(static_cast<std::size_t>(target - screen_.cursorColumn), ' '));
}

int ReportChannels::currentRow() const { return screen_.cursorRow; }

void ReportChannels::clearScreen() {
    console_.clearScreen(screen_.attribute);
    screen_.scrollPending = false;
    moveCursor(1, 1);
}

void ReportChannels::finishScreen() {
    if (screenGivenBack_) return;
    screenGivenBack_ = true;
    console_.giveBack({screen_.cursorRow, screen_.cursorColumn});
}

const ScreenState& ReportChannels::screenState() const { return screen_; }

PcConsole& ReportChannels::console() { return console_; }

void ReportChannels::startProgress() {
    if (!console_.hasProgressLine()) return;
    progress_.emplace(runStart_);
}

void ReportChannels::progressFile(std::string_view name, std::uint64_t bytesRead) {
    console_.flushWhenDue();
    if (!progress_) return;
    progress_->startFile(name);
    progress_->addBytes(bytesRead);
    showProgressWhenDue(ProgressMeter::Clock::now());
}

void ReportChannels::progressBytes(std::uint64_t count) {
    // A long stretch of a file without a match holds back no line shown before it.
    console_.flushWhenDue();
    if (!progress_) return;
    progress_->addBytes(count);
    showProgressWhenDue(ProgressMeter::Clock::now());
}

ProgressMeter::Clock::duration ReportChannels::progressWhileWaiting(std::uint64_t bytesInHand) {
    const ProgressMeter::Clock::time_point now = ProgressMeter::Clock::now();
    progress_->noteInHand(bytesInHand);
    showProgressWhenDue(now);
    return progress_->untilDue(now);
}

void ReportChannels::showProgressWhenDue(ProgressMeter::Clock::time_point now) {
    // With the screen off, the break waits for screen text that may never come: the line tells
    // at once that a second Ctrl+C stops the run now.
    if (const std::optional<ProgressFigures> figures = progress_->due(now, console_.breakRequested())) {
        console_.showProgress(*figures);
    }
}

void ReportChannels::put(std::string_view text) {
    if (text.empty()) return;
    if (screen_.scrollPending) scroll();
    while (!text.empty()) {
        const std::size_t room =
            static_cast<std::size_t>(screenColumns) + 1 - static_cast<std::size_t>(screen_.cursorColumn);
        const std::string_view run = text.substr(0, room);
        console_.writeScreenCells(screen_.cursorRow, screen_.cursorColumn, run, screen_.attribute);
        text.remove_prefix(run.size());
        screen_.cursorColumn += static_cast<int>(run.size());
        if (screen_.cursorColumn <= screenColumns) {
            console_.placeCursor({screen_.cursorRow, screen_.cursorColumn});
            return;
        }
        if (screen_.cursorRow < scrollAreaRows) {
            moveCursor(screen_.cursorRow + 1, 1);
        } else if (!text.empty()) {
            scroll();
        } else {
            // The scroll waits for the next output, so a full bottom row stays in view meanwhile.
            screen_.scrollPending = true;
            moveCursor(scrollAreaRows, 1);
        }
    }
}

void ReportChannels::lineEnd() {
    if (screen_.scrollPending) scroll();
    if (screen_.cursorRow >= scrollAreaRows) {
        scroll();
    } else {
        moveCursor(screen_.cursorRow + 1, 1);
    }
    console_.lineEnded();
}

void ReportChannels::scroll() {
    console_.scrollArea(screen_.attribute);
    screen_.scrollPending = false;
    moveCursor(scrollAreaRows, 1);
}

void ReportChannels::moveCursor(int row, int column) {
    screen_.cursorRow = row;
    screen_.cursorColumn = column;
    console_.placeCursor({row, column});
}

void ReportChannels::openReportFile(std::string_view path) {
    // The name goes over as typed: the case-blind lookup stands for DOS's capitals, so a
    // report file that is created gets the case the user gave it.
    const std::string name(cutDosName(path));
    refuseUnopenableName(name);
    // The file the name finds in any case, or a new one: the create never empties a file.
    const FileNumber file = dos_.createFile(name);
    if (files_.fileKind(file) != FileKind::regular) {
        files_.closeFile(file);
        throw RunError{errors::badFileMode, name};
    }
    // Other runs appending to the file wait meanwhile: none writes between the reading of the
    // tail and the cut, so the cut never takes what another run wrote.
    files_.whileLocked(file, [this, file] { cutEndMark(file); });
    // The lines' room first: a file without it is never taken for the report file.
    try {
        reportLines_.emplace(reportChunk);
    } catch (const std::bad_alloc&) {
        files_.closeFile(file);
        throw;
    }
    reportFile_ = file;
}

void ReportChannels::cutEndMark(FileNumber file) {
    const std::uint64_t length = files_.fileLength(file);
    const std::uint64_t tailStart = length > endMarkWindow ? length - endMarkWindow : 0;
    std::array<char, endMarkWindow> tail{};
    files_.seek(file, tailStart);
    const std::size_t got = files_.readBytes(file, tail.data(), static_cast<std::size_t>(length - tailStart));
    // Only a run of Ctrl-Z bytes that reaches the end is an end mark; one followed by
    // anything else is data of an earlier report, and nothing earlier is overwritten.
    const std::string_view bytes(tail.data(), got);
    const std::size_t lastData = bytes.find_last_not_of(endOfTextMark);
    const std::uint64_t reportStart = tailStart + (lastData == std::string_view::npos ? 0 : lastData + 1);
    if (reportStart < tailStart + got) files_.truncateFile(file, reportStart);
}

void ReportChannels::fileText(std::string_view text) {
    if (reportFile_ && !reportLines_->hasShownLines()) lineInHand_.append(text);
}

void ReportChannels::fileLineEnd() {
    if (!reportFile_) return;
    if (reportLines_->hasShownLines()) {
        endShownLine();
        return;
    }
    lineInHand_.append(reportLineEnd);
    if (!reportLines_->fits(lineInHand_.size())) flushReportFile();
    if (reportLines_->fits(lineInHand_.size())) {
        makeRoom(lineInHand_.size());
        reportLines_->addLine(lineInHand_);
        // From here on a signal that ends the process writes the line too.
        noteLines();
    } else {
        // Longer than a whole chunk: written on its own, as it ends.
        files_.writeBytes(*reportFile_, lineInHand_);
    }
    lineInHand_.clear();
}

void ReportChannels::endShownLine() {
    if (!reportLines_->fits(reportLines_->firstShownSize())) flushReportFile();
    reportLines_->endShownLine();
    noteLines();
    if (reportLines_->pastChunk()) flushReportFile();
}

void ReportChannels::makeRoom(std::size_t size) {
    if (reportLines_->hasRoom(size)) return;
    reportLines_->moveToSpare(size);
    files_.noteLinesMoved(reportLines_->lines());
}

void ReportChannels::noteLines() {
    files_.noteEndedLines(*reportFile_, reportLines_->lines(), reportLines_->shownLength());
}

void ReportChannels::flushOutput() {
    console_.flushOutput();
    flushReportFile();
}

void ReportChannels::flushReportFile() {
    if (!reportFile_ || reportLines_->empty()) return;
    // The screen showed its lines before these came to be written: its output goes first, and
    // its refusal is the one told, once the lines are written.
    std::optional<RunError> screenFailure;
    try {
        console_.flushOutput();
    } catch (const RunError& error) {
        screenFailure = error;
    }
    try {
        files_.writeEndedLines(*reportFile_, reportLines_->lines(), reportLines_->lineEnds());
    } catch (const RunError&) {
        // The lines that did not fit are lost, and the shown ones after them.
        reportLines_->clear();
        files_.noteEndedLines(*reportFile_, {}, 0);
        if (screenFailure) throw *screenFailure;
        throw;
    }
    if (screenFailure) throw *screenFailure;
    // The shown lines stay where the handlers watch them.
    reportLines_->dropEnded();
}

void ReportChannels::closeReportFile() {
    lineInHand_.clear();
    if (!reportFile_) return;
    std::optional<RunError> failure;
    try {
        // The screen has shown them: however the run ends, the report holds them.
        while (reportLines_->hasShownLines()) endShownLine();
        flushReportFile();
    } catch (const RunError& error) {
        failure = error;
    }
    const FileNumber file = *reportFile_;
    reportFile_.reset();
    try {
        files_.closeWrittenFile(file);
    } catch (const RunError& error) {
        if (!failure) failure = error;
    }
    // Once the file is closed, no handler looks at the lines any more.
    reportLines_.reset();
    if (failure) throw *failure;
}

bool ReportChannels::isReportFile(FileNumber file) { return reportFile_ && files_.sameFile(*reportFile_, file); }

bool ReportChannels::writesTo(FileNumber file) { return isReportFile(file) || files_.isStandardOutput(file); }

std::function<bool(const OffsetFile&)> ReportChannels::writtenFileTest() { return files_.writtenFileTest(reportFile_); }

}  // namespace gleaner
