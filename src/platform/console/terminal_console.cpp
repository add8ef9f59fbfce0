#include "platform/console/terminal_console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <new>
#include <utility>

#include "platform/console/output_failure.h"
#include "platform/console/output_room.h"
#include "platform/process/process_signals.h"
#include "platform/process/write_through_stall.h"

namespace gleaner {

namespace {

using Clock = std::chrono::steady_clock;

// Output goes out in writes of up to a chunk, and is never held longer than outputDelay; a
// change of the grid makes changeRoom bytes at most, and a redraw of it redrawRoom.
constexpr std::size_t outputChunk = 65536;
constexpr std::size_t changeRoom = 4096;
constexpr std::size_t redrawRoom = 65536;
constexpr long outputDelayMilliseconds = 50;
// How long the give-back at the end waits for a terminal that takes no output.
constexpr auto giveBackWait = std::chrono::seconds(1);

constexpr std::string_view askCursorPosition = "\x1b[6n";
constexpr std::string_view hideCursor = "\x1b[?25l";

bool neverGiveUp() { return false; }

// Milliseconds of a clock that costs next to nothing to read, for the pacing of the output.
long coarseMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::open(int output, bool colours,
                                                       std::unique_ptr<ProgressLine>& progress) {
    std::unique_ptr<TerminalKeyboard> keyboard = TerminalKeyboard::open();
    if (!keyboard) return nullptr;
    const int ownOutput = ProcessSignals::openOwnOutput(output);
    if (ownOutput < 0) return nullptr;
    return std::unique_ptr<TerminalConsole>(
        new TerminalConsole(std::move(keyboard), ownOutput, colours, std::move(progress)));
}

TerminalConsole::TerminalConsole(std::unique_ptr<TerminalKeyboard> keyboard, int output, bool colours,
                                 std::unique_ptr<ProgressLine> progress)
    : keyboard_(std::move(keyboard)),
      output_(output),
      colours_(colours),
      glyphs_(GlyphEncoding::ofLocale()),
      renderer_(1, colours, glyphs_),
      progress_(std::move(progress)) {
    keepOutputInPlace();
}

TerminalConsole::~TerminalConsole() {
    try {
        giveBack(cursor_);
    } catch (const RunError&) {
        // A run that ended without giving the terminal back has no one left to tell.
    } catch (const std::bad_alloc&) {
        // Nor when memory ran out on the way.
    }
    // A take-over cut short is given back here.
    releaseSignals();
    ProcessSignals::shownOutput().forget();
    ::close(output_);
}

CursorPosition TerminalConsole::takeOver() {
    keyboard_->readModes();
    ProcessSignals::takeBreakKey();
    ProcessSignals::handTerminal(keyboard_->descriptor(), output_, keyboard_->given(), keyboard_->taken());
    ProcessSignals::prepareRetake(hideCursor);
    signalsHanded_ = true;
    // The modes are set first, so the answer to the question is not echoed.
    keyboard_->take();
    givenBack_ = false;

    keyboard_->expectCursorReport();
    renderer_.output().append(askCursorPosition);
    flush();
    const std::optional<CursorPosition> report = keyboard_->awaitCursorReport();

    const int rows = terminalRows();
    CursorPosition found = report.value_or(CursorPosition{rows, 1});
    found.row = std::clamp(found.row, 1, std::max(rows, screenRows));
    const int topRow = found.row > screenRows ? found.row - screenRows + 1 : 1;
    renderer_ = TerminalRenderer(topRow, colours_, glyphs_);
    keepOutputInPlace();
    renderer_.start();
    cursor_ = {found.row - topRow + 1, std::clamp(found.column, 1, screenColumns)};
    // From here on the handlers have a screen to give back.
    takenOver_ = true;
    flush();
    return cursor_;
}

void TerminalConsole::writeScreenCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    const char byte = static_cast<char>(character);
    writeScreenCells(row, column, std::string_view(&byte, 1), attribute);
}

void TerminalConsole::writeScreenCells(int row, int column, std::string_view characters, std::uint8_t attribute) {
    makeRoom();
    renderer_.storeCells(row, column, characters, attribute);
    noteOutput();
}

void TerminalConsole::scrollArea(std::uint8_t fillAttribute) {
    makeRoom();
    renderer_.scrollArea(fillAttribute);
    noteOutput();
}

void TerminalConsole::clearScreen(std::uint8_t fillAttribute) {
    makeRoom();
    renderer_.clear(fillAttribute);
    noteOutput();
}

void TerminalConsole::placeCursor(CursorPosition position) { cursor_ = position; }

void TerminalConsole::lineEnded() {
    retakeAfterStop();
    if (coarseMilliseconds() - lastWrite_ >= outputDelayMilliseconds) {
        flush();
    } else if (takenOver_ && !givenBack_) {
        // A signal that writes the rows in hand leaves the cursor after them.
        ProcessSignals::prepareGiveBack(renderer_.giveBackSequence(cursor_));
    }
}

void TerminalConsole::flushOutput() {
    retakeAfterStop();
    flush();
}

void TerminalConsole::flushWhenDue() {
    if (!renderer_.output().empty() && coarseMilliseconds() - lastWrite_ >= outputDelayMilliseconds) flushOutput();
}

void TerminalConsole::giveBack(CursorPosition position) {
    if (!takenOver_ || givenBack_) return;
    givenBack_ = true;
    if (progress_) progress_->end();
    cursor_ = position;
    renderer_.finish(position);
    const std::optional<RunError> failure = writeOut(Clock::now() + giveBackWait);
    // The rows the terminal did not take in the wait are dropped, the give-back never.
    if (outputBroken_) writeThroughStall(output_, renderer_.giveBackSequence(position));
    keyboard_->giveBack();
    releaseSignals();
    if (failure) throw *failure;
}

std::optional<std::uint8_t> TerminalConsole::readKey() {
    retakeAfterStop();
    // The prompt is drawn now: the progress line waits for the key.
    keyAwaited_ = true;
    flush();
    std::optional<std::uint8_t> key = keyboard_->readKey([this] { retakeAfterStop(); });
    keyAwaited_ = false;
    return key;
}

void TerminalConsole::showProgress(const ProgressFigures& figures) {
    if (!progress_ || givenBack_) return;
    // The grid's rows first, wherever standard error goes.
    flush();
    progress_->show(figures);
}

void TerminalConsole::releaseSignals() {
    if (!std::exchange(signalsHanded_, false)) return;
    ProcessSignals::takeTerminalBack();
    ProcessSignals::giveBreakKeyBack();
}

void TerminalConsole::drainKeys() { keyboard_->drainKeys(); }

int TerminalConsole::terminalRows() const {
    winsize size{};
    if (ioctl(output_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return screenRows;
    return size.ws_row;
}

void TerminalConsole::retakeAfterStop() {
    if (!ProcessSignals::takeContinued()) return;
    const int lastTopRow = std::max(terminalRows() - screenRows + 1, 1);
    if (renderer_.output().size() > 2 * outputChunk - redrawRoom) flush();
    renderer_.redraw(std::clamp(renderer_.topRow(), 1, lastTopRow));
    noteOutput();
    flush();
}

void TerminalConsole::makeRoom() {
    retakeAfterStop();
    if (renderer_.output().size() + changeRoom > outputChunk) flush();
}

void TerminalConsole::keepOutputInPlace() {
    // A chunk, and room for the change or the redraw that fills it: the bytes never move.
    renderer_.output().reserve(2 * outputChunk);
    noteOutput();
}

void TerminalConsole::noteOutput() { ProcessSignals::shownOutput().watch(output_, renderer_.output()); }

void TerminalConsole::flush() {
    if (const std::optional<RunError> failure = writeOut(std::nullopt)) throw *failure;
}

std::optional<RunError> TerminalConsole::writeOut(std::optional<Clock::time_point> until) {
    std::optional<RunError> failure;
    std::string& output = renderer_.output();
    ShownOutput& shown = ProcessSignals::shownOutput();
    noteOutput();
    const bool progressHidden = progress_ && !output.empty();
    // The line stands on a row of the same terminal, or of another: erased before, either way.
    if (progressHidden) progress_->hide();
    RoomyWrite done;
    if (!outputBroken_) {
        // The main thread waits until the break key; the give-back at the end, a while.
        done = writeWithRoom(output_, shown, until, until ? neverGiveUp : ProcessSignals::breakRequested);
        // Dropped after the wait; told once on a failure, after which nothing more is written.
        outputBroken_ = done.room == OutputRoom::timedOut || done.error != 0;
        if (done.error != 0) failure = outputFailure(done.error);
    }
    // Held after a break, for the give-back to try once more.
    const bool held = done.room == OutputRoom::givenUp;
    const std::size_t written = shown.written();
    shown.forget();
    output.erase(0, held ? written : output.size());
    noteOutput();
    lastWrite_ = coarseMilliseconds();
    if (progressHidden && !keyAwaited_) progress_->redraw();
    if (takenOver_ && !givenBack_) ProcessSignals::prepareGiveBack(renderer_.giveBackSequence(cursor_));
    return failure;
}

}  // namespace gleaner
