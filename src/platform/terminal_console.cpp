#include "platform/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <new>

#include "platform/output_failure.h"
#include "platform/output_room.h"

namespace gleaner {

namespace {

using Clock = std::chrono::steady_clock;

// How long the terminal may take to say where its cursor is before the bottom row is assumed,
// and how long after the question a late answer is still awaited before the terminal is given back.
constexpr auto reportWait = std::chrono::milliseconds(200);
constexpr auto lateReportWait = std::chrono::milliseconds(500);
// A terminal sends the bytes of one key's sequence together; a longer gap ends the keystroke.
constexpr int sequenceGapMilliseconds = 50;
// Output is written at line ends; an unusually long stretch without one is written on the way.
constexpr std::size_t outputHeld = 16384;
// How long the give-back at the end waits for a terminal that takes no output.
constexpr auto giveBackWait = std::chrono::seconds(1);

constexpr std::string_view askCursorPosition = "\x1b[6n";
constexpr std::string_view hideCursor = "\x1b[?25l";
constexpr std::uint8_t breakByte = 3;  // Ctrl+C when it comes as a byte, not as a signal
constexpr std::uint8_t extendedKey = 0;

enum class KeyboardRead { bytes, quiet, interrupted, gone };

// Waits for the keyboard up to timeout (negative: no limit) with waitMask in force while
// waiting (null: the process's own), and feeds what it holds to keys.
KeyboardRead readKeyboard(int keyboard, KeySplitter& keys, int timeoutMilliseconds, const sigset_t* waitMask) {
    pollfd ready{keyboard, POLLIN, 0};
    timespec timeout{timeoutMilliseconds / 1000, (timeoutMilliseconds % 1000) * 1000000L};
    const int answer = ppoll(&ready, 1, timeoutMilliseconds < 0 ? nullptr : &timeout, waitMask);
    if (answer < 0) return errno == EINTR ? KeyboardRead::interrupted : KeyboardRead::gone;
    if (answer == 0) return KeyboardRead::quiet;
    std::array<char, 256> bytes{};
    const ssize_t got = ::read(keyboard, bytes.data(), bytes.size());
    if (got > 0) {
        keys.feed(std::string_view(bytes.data(), static_cast<std::size_t>(got)));
        return KeyboardRead::bytes;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return KeyboardRead::interrupted;
    return KeyboardRead::gone;
}

int millisecondsUntil(Clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// A descriptor of the program's own on the terminal that output is, non-blocking: no write
// waits on a stalled terminal (Ctrl+S, a stalled link), and the shell's descriptors, which
// share their mode with it, stay blocking.
int openOwnOutput(int output) {
    std::array<char, 256> name{};
    const char* path = ttyname_r(output, name.data(), name.size()) == 0 ? name.data() : "/dev/tty";
    return ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

bool neverGiveUp() { return false; }

}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::open(int output, bool colours) {
    // Keys come from the terminal itself, so a redirected standard input cannot answer a pause.
    const int keyboard = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keyboard < 0) return nullptr;
    termios modes{};
    const int ownOutput = tcgetattr(keyboard, &modes) == 0 ? openOwnOutput(output) : -1;
    if (ownOutput < 0) {
        ::close(keyboard);
        return nullptr;
    }
    return std::unique_ptr<TerminalConsole>(new TerminalConsole(keyboard, ownOutput, colours));
}

TerminalConsole::TerminalConsole(int keyboard, int output, bool colours)
    : keyboard_(keyboard),
      output_(output),
      colours_(colours),
      glyphs_(GlyphEncoding::ofLocale()),
      renderer_(1, colours, glyphs_) {}

TerminalConsole::~TerminalConsole() {
    try {
        giveBack(cursor_);
    } catch (const RunError&) {
        // A run that ended without giving the terminal back has no one left to tell.
    } catch (const std::bad_alloc&) {
        // Nor when memory ran out on the way.
    }
    ::close(keyboard_);
    ::close(output_);
}

CursorPosition TerminalConsole::takeOver() {
    tcgetattr(keyboard_, &given_);
    taken_ = given_;
    // Ctrl+C, Ctrl+Z and Ctrl+\ stay signals (ISIG); keys wait unechoed until a pause reads them.
    taken_.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    taken_.c_cc[VMIN] = 1;
    taken_.c_cc[VTIME] = 0;
    breakSignal_.emplace();
    guard_.emplace(keyboard_, output_, given_, taken_);
    guard_->prepareRetake(hideCursor);
    tcsetattr(keyboard_, TCSANOW, &taken_);
    givenBack_ = false;

    // The modes are set first, so the answer is not echoed.
    renderer_.output().append(askCursorPosition);
    flush();
    reportAsked_ = Clock::now();
    keys_.awaitCursorReport();
    awaitCursorReport(reportAsked_ + reportWait);

    const int rows = terminalRows();
    CursorPosition found = keys_.cursorReport().value_or(CursorPosition{rows, 1});
    found.row = std::clamp(found.row, 1, std::max(rows, screenRows));
    const int topRow = found.row > screenRows ? found.row - screenRows + 1 : 1;
    renderer_ = TerminalRenderer(topRow, colours_, glyphs_);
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
    retakeAfterStop();
    renderer_.storeCells(row, column, characters, attribute);
    if (renderer_.output().size() > outputHeld) flush();
}

void TerminalConsole::scrollArea(std::uint8_t fillAttribute) {
    retakeAfterStop();
    renderer_.scrollArea(fillAttribute);
}

void TerminalConsole::clearScreen(std::uint8_t fillAttribute) {
    retakeAfterStop();
    renderer_.clear(fillAttribute);
}

void TerminalConsole::placeCursor(CursorPosition position) { cursor_ = position; }

void TerminalConsole::lineEnded() {
    retakeAfterStop();
    flush();
}

void TerminalConsole::giveBack(CursorPosition position) {
    if (!takenOver_ || givenBack_) return;
    givenBack_ = true;
    cursor_ = position;
    renderer_.finish(position);
    const std::optional<RunError> failure = writeOut(Clock::now() + giveBackWait);
    // A late answer to the cursor question is read here rather than left for the shell.
    if (keys_.awaitingCursorReport()) awaitCursorReport(reportAsked_ + lateReportWait);
    tcsetattr(keyboard_, TCSANOW, &given_);
    guard_.reset();
    breakSignal_.reset();
    if (failure) throw *failure;
}

std::optional<std::uint8_t> TerminalConsole::readKey() {
    retakeAfterStop();
    flush();
    sigset_t signals;
    sigset_t previous;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTSTP);
    // Blocked between the tests and the wait, so a break or a stop in between is not missed.
    sigprocmask(SIG_BLOCK, &signals, &previous);
    std::optional<std::uint8_t> key;
    while (!BreakSignal::breakRequested()) {
        retakeAfterStop();
        key = keys_.next(false);
        if (!key && keyboardGone_) key = extendedKey;
        if (!key) {
            const int timeout = keys_.holdsPartial() ? sequenceGapMilliseconds : -1;
            const KeyboardRead read = readKeyboard(keyboard_, keys_, timeout, &previous);
            if (read == KeyboardRead::quiet) key = keys_.next(true);
            // With no keyboard left, pauses pass rather than wait for ever.
            if (read == KeyboardRead::gone) keyboardGone_ = true;
        }
        if (key && *key == breakByte) {
            BreakSignal::notePress();
            key.reset();
        }
        if (key) break;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (BreakSignal::breakRequested()) return std::nullopt;
    return key;
}

void TerminalConsole::drainKeys() {
    while (!keyboardGone_ && readKeyboard(keyboard_, keys_, 0, nullptr) == KeyboardRead::bytes) {
    }
    keys_.discardKeys();
}

int TerminalConsole::terminalRows() const {
    winsize size{};
    if (ioctl(output_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return screenRows;
    return size.ws_row;
}

void TerminalConsole::awaitCursorReport(Clock::time_point until) {
    while (keys_.awaitingCursorReport() && !keyboardGone_) {
        const int left = millisecondsUntil(until);
        if (left == 0) return;
        if (readKeyboard(keyboard_, keys_, left, nullptr) == KeyboardRead::gone) keyboardGone_ = true;
    }
}

void TerminalConsole::retakeAfterStop() {
    if (!TerminalGuard::takeContinued()) return;
    const int lastTopRow = std::max(terminalRows() - screenRows + 1, 1);
    renderer_.redraw(std::clamp(renderer_.topRow(), 1, lastTopRow));
    flush();
}

void TerminalConsole::flush() {
    if (const std::optional<RunError> failure = writeOut(std::nullopt)) throw *failure;
}

std::optional<RunError> TerminalConsole::writeOut(std::optional<Clock::time_point> until) {
    std::optional<RunError> failure;
    std::string& output = renderer_.output();
    std::size_t done = 0;
    bool held = false;
    while (done < output.size() && !outputBroken_ && !held) {
        const ssize_t written = ::write(output_, output.data() + done, output.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        const int error = written == 0 ? ENOSPC : errno;
        if (error == EAGAIN) {
            // The main line waits until the break key; the give-back at the end, a while.
            const OutputRoom room =
                awaitOutputRoom(output_, until, until ? neverGiveUp : BreakSignal::breakRequested);
            // Held after a break, for the give-back to try once more; dropped after the wait.
            held = room == OutputRoom::givenUp;
            outputBroken_ = room == OutputRoom::timedOut;
        } else if (error != EINTR) {
            // Told once; the run ends on it, and nothing more is written.
            outputBroken_ = true;
            failure = outputFailure(error);
        }
    }
    output.erase(0, held ? done : output.size());
    if (takenOver_ && !givenBack_) guard_->prepareGiveBack(renderer_.giveBackSequence(cursor_));
    return failure;
}

}  // namespace gleaner
