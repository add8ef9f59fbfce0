#include "platform/terminal_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/pending_output.h"
#include "platform/write_all.h"

namespace gleaner {

namespace {

constexpr std::size_t sequenceRoom = 255;

// Bytes that a handler may write at any moment: the main line fills the copy not in use and
// then switches over, so a handler always finds one complete copy.
class PreparedBytes {
public:
    void set(std::string_view bytes) {
        const std::sig_atomic_t spare = 1 - active_;
        Copy& copy = copies_[static_cast<std::size_t>(spare)];
        copy.length = static_cast<std::sig_atomic_t>(std::min(bytes.size(), sequenceRoom));
        std::copy_n(bytes.begin(), copy.length, copy.bytes.begin());
        active_ = spare;
    }

    // Async-signal-safe. What a non-blocking file has no room for is dropped.
    void writeTo(int file) const {
        const Copy& copy = copies_[static_cast<std::size_t>(active_)];
        writeAll(file, std::string_view(copy.bytes.data(), static_cast<std::size_t>(copy.length)));
    }

private:
    struct Copy {
        std::array<char, sequenceRoom> bytes{};
        std::sig_atomic_t length = 0;
    };
    std::array<Copy, 2> copies_{};
    volatile std::sig_atomic_t active_ = 0;
};

// What the handlers use; set up before they are installed.
struct GuardState {
    int keyboard = -1;
    int output = -1;
    termios given{};
    termios taken{};
    PreparedBytes giveBack;
    PreparedBytes retake;
    struct sigaction stopAction {};
};

GuardState guard;
volatile std::sig_atomic_t continuedFlag = 0;
volatile std::sig_atomic_t reportAwaited = 0;

// How long a handler waits for the answer to the cursor question.
constexpr long reportDrainMilliseconds = 300;

long millisecondsSince(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

// Reads the keyboard up to the end of the awaited answer (ESC [ row ; column R), or until the
// wait is over; what is read is dropped, since the process does not go on to use it.
void readAwaitedReport() {
    if (reportAwaited == 0) return;
    reportAwaited = 0;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool introduced = false;
    for (;;) {
        const long left = reportDrainMilliseconds - millisecondsSince(start);
        if (left <= 0) return;
        pollfd ready{guard.keyboard, POLLIN, 0};
        const int answer = poll(&ready, 1, static_cast<int>(left));
        if (answer < 0 && errno == EINTR) continue;
        if (answer <= 0) return;
        std::array<char, 64> bytes{};
        const ssize_t got = ::read(guard.keyboard, bytes.data(), bytes.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[static_cast<std::size_t>(i)] == '\x1b') introduced = true;
            if (introduced && bytes[static_cast<std::size_t>(i)] == 'R') return;
        }
    }
}

// The terminal first, then the report lines not yet written (the user is looking at the one).
void giveTerminalBack() {
    guard.giveBack.writeTo(guard.output);
    // Read while the modes are still taken: the answer is then neither echoed nor held for a line end.
    readAwaitedReport();
    tcsetattr(guard.keyboard, TCSANOW, &guard.given);
    PendingOutput::writeOutWatched();
}

extern "C" void onEndingSignal(int signalNumber) {
    const int savedErrno = errno;
    giveTerminalBack();
    // The signal is blocked while its handler runs: it takes its default action on return.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    errno = savedErrno;
}

extern "C" void onStopSignal(int signalNumber) {
    const int savedErrno = errno;
    giveTerminalBack();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signalNumber);
    // The process stops here, and goes on from here when it is continued.
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    sigaction(signalNumber, &guard.stopAction, nullptr);
    tcsetattr(guard.keyboard, TCSANOW, &guard.taken);
    guard.retake.writeTo(guard.output);
    continuedFlag = 1;
    errno = savedErrno;
}

}  // namespace

TerminalGuard::TerminalGuard(int keyboard, int output, const termios& given, const termios& taken) {
    guard.keyboard = keyboard;
    guard.output = output;
    guard.given = given;
    guard.taken = taken;
    continuedFlag = 0;

    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // No second handler runs in the middle of a first one's writes.
    for (const int signalNumber : guardedSignals) sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < guardedSignals.size(); ++i) {
        const int signalNumber = guardedSignals[i];
        if (sigaction(signalNumber, nullptr, &previous_[i]) != 0 || previous_[i].sa_handler == SIG_IGN) continue;
        action.sa_handler = signalNumber == SIGTSTP ? onStopSignal : onEndingSignal;
        if (signalNumber == SIGTSTP) guard.stopAction = action;
        installed_[i] = sigaction(signalNumber, &action, nullptr) == 0;
    }
}

TerminalGuard::~TerminalGuard() {
    for (std::size_t i = 0; i < guardedSignals.size(); ++i) {
        if (installed_[i]) sigaction(guardedSignals[i], &previous_[i], nullptr);
    }
}

void TerminalGuard::prepareGiveBack(std::string_view bytes) { guard.giveBack.set(bytes); }

void TerminalGuard::prepareRetake(std::string_view bytes) { guard.retake.set(bytes); }

int TerminalGuard::openOwnOutput(int output) {
    std::array<char, 256> name{};
    const char* path = ttyname_r(output, name.data(), name.size()) == 0 ? name.data() : "/dev/tty";
    return ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

void TerminalGuard::noteCursorReportAwaited(bool awaited) { reportAwaited = awaited ? 1 : 0; }

bool TerminalGuard::takeContinued() {
    if (continuedFlag == 0) return false;
    continuedFlag = 0;
    return true;
}

}  // namespace gleaner
