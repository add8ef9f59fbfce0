#include "platform/plain_console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <new>

#include "platform/cp437_glyphs.h"
#include "platform/output_failure.h"
#include "platform/output_room.h"
#include "platform/terminal_colours.h"

namespace gleaner {

namespace {

constexpr char blank = ' ';

std::optional<FileIdentity> regularFileIdentity(int file) {
    struct stat status {};
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

// The output file cannot change during the run: it is asked for once.
PlainConsole::PlainConsole(int outputFile, bool colours)
    : outputFile_(outputFile), outputIdentity_(regularFileIdentity(outputFile)), colours_(colours) {}

PlainConsole::~PlainConsole() {
    try {
        giveBack({});
    } catch (const RunError&) {
        // A run that ended without giving the screen back has no one left to tell.
    } catch (const std::bad_alloc&) {
        // Nor when memory ran out on the way.
    }
}

CursorPosition PlainConsole::takeOver() {
    // A reader that has gone away (as head does) ends the run at once and quietly, also where
    // the signal came blocked.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &brokenPipe, nullptr);
    breakSignal_.emplace();
    givenBack_ = false;
    grid_.clear(7);
    cursorRow_ = scrollAreaRows;
    return {scrollAreaRows, 1};
}

std::optional<FileIdentity> PlainConsole::outputFileIdentity() const { return outputIdentity_; }

void PlainConsole::writeScreenCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    grid_.store(row, column, character, attribute);
}

void PlainConsole::writeScreenCells(int row, int column, std::string_view characters, std::uint8_t attribute) {
    for (const char byte : characters) grid_.store(row, column++, static_cast<std::uint8_t>(byte), attribute);
}

void PlainConsole::scrollArea(std::uint8_t fillAttribute) {
    writeRow(scrollAreaRows);
    grid_.scrollArea(fillAttribute);
}

void PlainConsole::clearScreen(std::uint8_t fillAttribute) {
    if (cursorRow_ != 0 && rowHoldsText(cursorRow_)) writeRow(cursorRow_);
    grid_.clear(fillAttribute);
    cursorRow_ = 0;
}

void PlainConsole::placeCursor(CursorPosition position) {
    if (cursorRow_ != 0 && position.row != cursorRow_) writeRow(cursorRow_);
    cursorRow_ = position.row;
}

void PlainConsole::lineEnded() {
    if (const std::optional<RunError> failure = writeOut()) throw *failure;
}

void PlainConsole::giveBack(CursorPosition) {
    if (givenBack_) return;
    givenBack_ = true;
    if (cursorRow_ != 0 && rowHoldsText(cursorRow_)) writeRow(cursorRow_);
    cursorRow_ = 0;
    const std::optional<RunError> failure = writeOut();
    breakSignal_.reset();
    if (failure) throw *failure;
}

std::optional<std::uint8_t> PlainConsole::readKey() {
    sigset_t interrupt;
    sigset_t previous;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    // SIGINT is blocked between the test and the wait, so a press in between is not missed.
    sigprocmask(SIG_BLOCK, &interrupt, &previous);
    sigset_t waiting = previous;
    sigdelset(&waiting, SIGINT);
    while (!BreakSignal::breakRequested()) sigsuspend(&waiting);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return std::nullopt;
}

bool PlainConsole::rowHoldsText(int row) const {
    return grid_.rowText(row).find_first_not_of(blank) != std::string_view::npos;
}

void PlainConsole::writeRow(int row) {
    const std::string_view text = grid_.rowText(row);
    const std::size_t last = text.find_last_not_of(blank);
    const std::size_t length = last == std::string_view::npos ? 0 : last + 1;
    std::optional<std::uint8_t> shownAttribute;
    for (std::size_t i = 0; i < length; ++i) {
        const ScreenCell& cell = grid_.cell(row, static_cast<int>(i) + 1);
        if (colours_ && shownAttribute != cell.attribute) {
            pending_.append(colourSequence(cell.attribute));
            shownAttribute = cell.attribute;
        }
        pending_.append(cp437Glyph(cell.character));
    }
    if (shownAttribute) pending_.append(resetColours);
    pending_.push_back('\n');
}

std::optional<RunError> PlainConsole::writeOut() {
    std::optional<RunError> failure;
    std::string_view rest = pending_;
    while (!rest.empty() && !outputBroken_) {
        const ssize_t written = ::write(outputFile_, rest.data(), rest.size());
        if (written > 0) {
            rest.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        const int error = written == 0 ? ENOSPC : errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // A reader that lags behind a non-blocking output: its lines are waited for, not lost.
            if (awaitOutputRoom(outputFile_, std::nullopt, BreakSignal::stopRequested) == OutputRoom::givenUp) {
                outputBroken_ = true;
            }
        } else if (error == EINTR) {
            // A second Ctrl+C gives up a write that a stalled reader keeps waiting.
            outputBroken_ = BreakSignal::stopRequested();
        } else {
            // Told once; the run ends on it, and nothing more is written.
            outputBroken_ = true;
            failure = outputFailure(error);
        }
    }
    pending_.clear();
    return failure;
}

}  // namespace gleaner
