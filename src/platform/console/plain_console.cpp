#include "platform/console/plain_console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "platform/console/output_failure.h"
#include "platform/console/output_room.h"
#include "platform/console/terminal_colours.h"
#include "platform/process/held_signals.h"
#include "platform/process/process_signals.h"
#include "platform/process/write_all.h"

namespace gleaner {

namespace {

constexpr char blank = ' ';
constexpr int firstPrintable = 0x20;
constexpr int lastPrintable = 0x7e;
constexpr int promptRow = 25;
constexpr std::string_view askCursorPosition = "\x1b[6n";
// Back to the start of the prompt's line, which is erased for the report to go on there.
constexpr std::string_view erasePromptLine = "\r\x1b[K";
// The rows go out in chunks of up to this many bytes, and are never held longer than
// outputDelay; a row takes rowRoom bytes at most, in its colours.
constexpr std::size_t outputChunk = 65536;
constexpr std::size_t rowRoom = 2048;
constexpr long outputDelayMilliseconds = 100;

// A descriptor of the program's own on the pipe or FIFO that output is, non-blocking, so that
// no write waits with the signals held off; the shell's descriptor stays as it is. -1 for any
// other output, which takes writes at once (a regular file, a device), or when none opens.
int openOwnPipeEnd(int output) {
    struct stat status {};
    if (fstat(output, &status) != 0 || !S_ISFIFO(status.st_mode)) return -1;
    std::array<char, 32> path{};
    std::snprintf(path.data(), path.size(), "/proc/self/fd/%d", output);
    return ::open(path.data(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

// Milliseconds of a clock that costs next to nothing to read, for the pacing of the output.
long coarseMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

}  // namespace

PlainConsole::PlainConsole(int outputFile, bool colours, std::unique_ptr<ProgressLine> progress)
    : PlainConsole(outputFile, colours, nullptr, GlyphEncoding(std::string_view()), std::move(progress)) {}

PlainConsole::PlainConsole(int outputFile, bool colours, std::unique_ptr<TerminalKeyboard> keyboard,
                           GlyphEncoding glyphs, std::unique_ptr<ProgressLine> progress)
    : colours_(colours), keyboard_(std::move(keyboard)), glyphs_(std::move(glyphs)), progress_(std::move(progress)) {
    if (keyboard_) guardOutput_ = ProcessSignals::openOwnOutput(outputFile);
    ownOutput_ = guardOutput_ >= 0 ? -1 : openOwnPipeEnd(outputFile);
    writtenOutput_ = guardOutput_ >= 0 ? guardOutput_ : ownOutput_ >= 0 ? ownOutput_ : outputFile;
    // Never more than this: the handlers find the bytes where they were put.
    pending_.reserve(outputChunk + rowRoom);
    for (int byte = 0; byte < 256; ++byte) {
        const std::string_view glyph = glyphs_.glyph(static_cast<std::uint8_t>(byte));
        ShortGlyph& entry = glyphTable_[static_cast<std::size_t>(byte)];
        shortGlyphs_ = shortGlyphs_ && glyph.size() <= shortGlyph;
        entry.length = std::min(glyph.size(), shortGlyph);
        std::copy_n(glyph.begin(), entry.length, entry.bytes.begin());
        if (byte >= firstPrintable && byte <= lastPrintable) {
            printableSelf_ = printableSelf_ && glyph.size() == 1 && glyph[0] == static_cast<char>(byte);
        }
    }
}

PlainConsole::~PlainConsole() {
    try {
        giveBack({});
    } catch (const RunError&) {
        // A run that ended without giving the screen back has no one left to tell.
    } catch (const std::bad_alloc&) {
        // Nor when memory ran out on the way.
    }
    ProcessSignals::shownOutput().forget();
    if (guardOutput_ >= 0) ::close(guardOutput_);
    if (ownOutput_ >= 0) ::close(ownOutput_);
}

CursorPosition PlainConsole::takeOver() {
    ProcessSignals::endOnBrokenPipe();
    ProcessSignals::takeBreakKey();
    signalsHanded_ = true;
    givenBack_ = false;
    lastWrite_ = coarseMilliseconds();
    noteOutput();
    grid_.clear(7);
    CursorPosition start{scrollAreaRows, 1};
    if (keyboard_) {
        keyboard_->readModes();
        ProcessSignals::handTerminal(keyboard_->descriptor(), guardOutput_, keyboard_->given(), keyboard_->taken());
        prepareGuard({});
        keyboard_->take();
        start = terminalCursor();
    }
    cursorRow_ = start.row;
    // Output goes on where the terminal's cursor stands: what stands before it is not written over.
    shownColumns_ = start.column - 1;
    return start;
}

CursorPosition PlainConsole::terminalCursor() {
    keyboard_->expectCursorReport();
    pending_.append(askCursorPosition);
    if (const std::optional<RunError> failure = writeOut()) throw *failure;
    const std::optional<CursorPosition> report = keyboard_->awaitCursorReport();
    if (!report) return {scrollAreaRows, 1};
    return {std::clamp(report->row, 1, scrollAreaRows), std::clamp(report->column, 1, screenColumns)};
}

void PlainConsole::prepareGuard(std::string_view prompt) {
    // A prompt left on the screen ends its line, so the shell's prompt starts a line of its own;
    // after a stop and continue it is shown again.
    ProcessSignals::prepareGiveBack(prompt.empty() ? std::string_view() : "\n");
    ProcessSignals::prepareRetake(prompt);
}

void PlainConsole::writeScreenCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    grid_.store(row, column, character, attribute);
}

void PlainConsole::writeScreenCells(int row, int column, std::string_view characters, std::uint8_t attribute) {
    grid_.storeRun(row, column, characters, attribute);
}

void PlainConsole::scrollArea(std::uint8_t fillAttribute) {
    writeRow(scrollAreaRows);
    shownColumns_ = 0;
    grid_.scrollArea(fillAttribute);
}

void PlainConsole::clearScreen(std::uint8_t fillAttribute) {
    if (cursorRow_ != 0 && rowHoldsText(cursorRow_)) writeRow(cursorRow_);
    shownColumns_ = 0;
    grid_.clear(fillAttribute);
    cursorRow_ = 0;
}

void PlainConsole::placeCursor(CursorPosition position) {
    if (cursorRow_ != 0 && position.row != cursorRow_) {
        writeRow(cursorRow_);
        shownColumns_ = 0;
    }
    cursorRow_ = position.row;
}

void PlainConsole::lineEnded() {
    // A refusal met while a row left is told here, so that the run ends at this line.
    if (refusal_ || pending_.size() + rowRoom > outputChunk ||
        coarseMilliseconds() - lastWrite_ >= outputDelayMilliseconds) {
        flushOutput();
    }
}

void PlainConsole::flushOutput() {
    if (const std::optional<RunError> failure = writeOut()) throw *failure;
}

void PlainConsole::flushWhenDue() {
    if (!pending_.empty() && coarseMilliseconds() - lastWrite_ >= outputDelayMilliseconds) flushOutput();
}

void PlainConsole::giveBack(CursorPosition) {
    if (givenBack_) return;
    givenBack_ = true;
    if (progress_) progress_->end();
    if (promptShown_) pending_.push_back('\n');
    promptShown_ = false;
    if (cursorRow_ != 0 && rowHoldsText(cursorRow_)) writeRow(cursorRow_);
    cursorRow_ = 0;
    const std::optional<RunError> failure = writeOut();
    if (keyboard_) keyboard_->giveBack();
    releaseSignals();
    if (failure) throw *failure;
}

std::optional<std::uint8_t> PlainConsole::readKey() {
    // Whoever reads the output while the program waits finds every line so far.
    flushOutput();
    if (keyboard_) {
        writeRow(promptRow, false);
        const std::string prompt = pending_;
        // Set first: the progress line waits for the key.
        promptShown_ = true;
        if (const std::optional<RunError> failure = writeOut()) throw *failure;
        prepareGuard(prompt);
        const std::optional<std::uint8_t> key = keyboard_->readKey([] {});
        if (!key) return key;
        promptShown_ = false;
        prepareGuard({});
        pending_.append(erasePromptLine);
        if (const std::optional<RunError> failure = writeOut()) throw *failure;
        return key;
    }
    // SIGINT is blocked between the test and the wait, so a press in between is not missed.
    const HeldSignals held{SIGINT};
    while (!ProcessSignals::breakRequested()) sigsuspend(held.waitMask());
    return std::nullopt;
}

void PlainConsole::drainKeys() {
    if (keyboard_) keyboard_->drainKeys();
}

void PlainConsole::releaseSignals() {
    if (!std::exchange(signalsHanded_, false)) return;
    if (keyboard_) ProcessSignals::takeTerminalBack();
    ProcessSignals::giveBreakKeyBack();
}

bool PlainConsole::allPrintable(std::string_view text) {
    // Eight bytes at a time: a byte below 0x80 passes 0x1f when adding 0x60 sets its top bit,
    // and is 0x7f when adding 1 does. A byte from 0x80 up fails at once, so the carries it may
    // spread into its neighbours change nothing.
    constexpr std::uint64_t tops = 0x8080808080808080;
    constexpr std::uint64_t pastControls = 0x6060606060606060;
    constexpr std::uint64_t ones = 0x0101010101010101;
    std::uint64_t failed = 0;
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        failed |= (word & tops) | (~(word + pastControls) & tops) | ((word + ones) & tops);
    }
    for (; i < text.size(); ++i) {
        const auto value = static_cast<unsigned char>(text[i]);
        failed |= value < firstPrintable || value > lastPrintable ? 1U : 0U;
    }
    return failed == 0;
}

bool PlainConsole::rowHoldsText(int row) const {
    return grid_.rowText(row).find_first_not_of(blank) != std::string_view::npos;
}

void PlainConsole::writeRow(int row, bool lineFeed) {
    // Told at the next line end, which a row that leaves here comes before.
    if (pending_.size() + rowRoom > outputChunk) {
        if (std::optional<RunError> failure = writeOut()) refusal_ = std::move(failure);
    }
    const std::string_view text = grid_.rowText(row);
    const std::size_t last = text.find_last_not_of(blank);
    const std::size_t length = last == std::string_view::npos ? 0 : last + 1;
    const std::size_t shown = row == cursorRow_ ? static_cast<std::size_t>(std::exchange(shownColumns_, 0)) : 0;
    const std::string_view rowPart = text.substr(std::min(shown, length), length > shown ? length - shown : 0);
    if (!colours_ && printableSelf_ && allPrintable(rowPart)) {
        // As nearly every row of text is: its bytes are its glyphs.
        pending_.append(rowPart);
        if (lineFeed) pending_.push_back('\n');
        noteOutput();
        return;
    }
    if (!colours_ && shortGlyphs_) {
        // The row's glyphs copied whole from the table, each in the room of the longest.
        const std::size_t start = pending_.size();
        pending_.resize(start + (length > shown ? length - shown : 0) * shortGlyph);
        char* out = pending_.data() + start;
        for (std::size_t i = shown; i < length; ++i) {
            const ShortGlyph& glyph = glyphTable_[static_cast<std::uint8_t>(text[i])];
            std::memcpy(out, glyph.bytes.data(), shortGlyph);
            out += glyph.length;
        }
        pending_.resize(static_cast<std::size_t>(out - pending_.data()));
        if (lineFeed) pending_.push_back('\n');
        noteOutput();
        return;
    }
    std::optional<std::uint8_t> shownAttribute;
    for (std::size_t i = shown; i < length; ++i) {
        const ScreenCell& cell = grid_.cell(row, static_cast<int>(i) + 1);
        if (colours_ && shownAttribute != cell.attribute) {
            pending_.append(colourSequence(cell.attribute));
            shownAttribute = cell.attribute;
        }
        pending_.append(glyphs_.glyph(cell.character));
    }
    if (shownAttribute) pending_.append(resetColours);
    if (lineFeed) pending_.push_back('\n');
    noteOutput();
}

void PlainConsole::noteOutput() { ProcessSignals::shownOutput().watch(writtenOutput_, pending_); }

void PlainConsole::showProgress(const ProgressFigures& figures) {
    if (!progress_ || givenBack_) return;
    // Standard error may share standard output's file: the lines come first there.
    flushOutput();
    progress_->show(figures);
}

std::optional<RunError> PlainConsole::writeOut() {
    if (!progress_ || pending_.empty()) return writeLines();
    progress_->hide();
    std::optional<RunError> failure = writeLines();
    if (!promptShown_) progress_->redraw();
    return failure;
}

std::optional<RunError> PlainConsole::writeLines() {
    std::optional<RunError> failure = std::exchange(refusal_, std::nullopt);
    ShownOutput& shown = ProcessSignals::shownOutput();
    noteOutput();
    if (!outputBroken_) {
        // A reader that lags behind a non-blocking output: its lines are waited for, not lost,
        // until a second Ctrl+C gives up on it.
        const RoomyWrite done =
            writeWithRoom(writtenOutput_, shown, std::nullopt, ProcessSignals::stopRequested, OnInterrupt::stop);
        // Told once; the run ends on it, and nothing more is written.
        outputBroken_ = done.room == OutputRoom::givenUp || done.error != 0;
        if (done.error != 0) failure = outputFailure(done.error);
    }
    shown.forget();
    pending_.clear();
    lastWrite_ = coarseMilliseconds();
    return failure;
}

}  // namespace gleaner
