#include "platform/console/terminal_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>

#include "platform/process/held_signals.h"
#include "platform/process/process_signals.h"

namespace gleaner {

namespace {

using Clock = std::chrono::steady_clock;

// How long the terminal may take to say where its cursor is before it is taken to say nothing,
// and how long after the question a late answer is still awaited before the terminal is given back.
constexpr auto reportWait = std::chrono::milliseconds(200);
constexpr auto lateReportWait = std::chrono::milliseconds(500);
// A terminal sends the bytes of one key's sequence together; a longer gap ends the keystroke.
constexpr int sequenceGapMilliseconds = 50;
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

}  // namespace

std::unique_ptr<TerminalKeyboard> TerminalKeyboard::open() {
    const int descriptor = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    std::unique_ptr<TerminalKeyboard> keyboard(new TerminalKeyboard(descriptor));
    // A terminal whose modes cannot be read has none to give back: it is not taken.
    if (tcgetattr(descriptor, &keyboard->given_) != 0) return nullptr;
    return keyboard;
}

TerminalKeyboard::TerminalKeyboard(int descriptor) : descriptor_(descriptor) {}

TerminalKeyboard::~TerminalKeyboard() {
    giveBack();
    ::close(descriptor_);
}

void TerminalKeyboard::readModes() {
    // Modes that cannot be read again are those read at the open, never a zeroed state.
    termios now{};
    if (tcgetattr(descriptor_, &now) == 0) given_ = now;
    taken_ = given_;
    taken_.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    taken_.c_cc[VMIN] = 1;
    taken_.c_cc[VTIME] = 0;
}

void TerminalKeyboard::take() { modesTaken_ = tcsetattr(descriptor_, TCSANOW, &taken_) == 0; }

void TerminalKeyboard::giveBack() {
    if (!modesTaken_) return;
    modesTaken_ = false;
    if (keys_.awaitingCursorReport()) readUntil(reportAsked_ + lateReportWait);
    ProcessSignals::noteCursorReportAwaited(false);
    tcsetattr(descriptor_, TCSANOW, &given_);
}

void TerminalKeyboard::expectCursorReport() {
    reportAsked_ = Clock::now();
    keys_.awaitCursorReport();
    ProcessSignals::noteCursorReportAwaited(true);
}

void TerminalKeyboard::noteReportRead() {
    if (!keys_.awaitingCursorReport()) ProcessSignals::noteCursorReportAwaited(false);
}

std::optional<CursorPosition> TerminalKeyboard::awaitCursorReport() {
    readUntil(reportAsked_ + reportWait);
    return keys_.cursorReport();
}

void TerminalKeyboard::readUntil(Clock::time_point until) {
    while (keys_.awaitingCursorReport() && !gone_) {
        const int left = millisecondsUntil(until);
        if (left == 0) return;
        if (readKeyboard(descriptor_, keys_, left, nullptr) == KeyboardRead::gone) gone_ = true;
        noteReportRead();
    }
}

std::optional<std::uint8_t> TerminalKeyboard::readKey(const std::function<void()>& whileWaiting) {
    // Blocked between the tests and the wait, so a break or a stop in between is not missed.
    const HeldSignals held{SIGINT, SIGTSTP};
    std::optional<std::uint8_t> key;
    while (!ProcessSignals::breakRequested()) {
        whileWaiting();
        key = keys_.next(false);
        if (!key && gone_) key = extendedKey;
        if (!key) {
            const int timeout = keys_.holdsPartial() ? sequenceGapMilliseconds : -1;
            const KeyboardRead read = readKeyboard(descriptor_, keys_, timeout, held.waitMask());
            noteReportRead();
            if (read == KeyboardRead::quiet) key = keys_.next(true);
            // With no keyboard left, pauses pass rather than wait for ever.
            if (read == KeyboardRead::gone) gone_ = true;
        }
        if (key && *key == breakByte) {
            ProcessSignals::notePress();
            key.reset();
        }
        if (key) break;
    }
    if (ProcessSignals::breakRequested()) return std::nullopt;
    return key;
}

void TerminalKeyboard::drainKeys() {
    while (!gone_ && readKeyboard(descriptor_, keys_, 0, nullptr) == KeyboardRead::bytes) {}
    noteReportRead();
    keys_.discardKeys();
}

}  // namespace gleaner
