#include "platform/process/process_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/process/write_all.h"
#include "platform/process/write_through_stall.h"

namespace gleaner {

namespace {

constexpr int breakSignal = SIGINT;
constexpr int stopSignal = SIGTSTP;
constexpr int brokenPipeSignal = SIGPIPE;
// Every signal whose handler may write the report's lines and then let the process go on, wait
// or end.
constexpr std::array<int, 12> waitingSignals{SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE, SIGXCPU,
                                             SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGTSTP};
constexpr std::array<int, 5> crashSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

constexpr std::size_t sequenceRoom = 255;
// How long a handler waits for the answer to the cursor question.
constexpr long reportDrainMilliseconds = 300;
// The waits of a crash handed over, in naps of a millisecond: counted rather than timed, so
// that a stop of the process uses none of them up.
constexpr long napNanoseconds = 1000000;
// For the main thread to start: it takes a signal at once, out of any wait, unless it is in
// one of these handlers already or held up by the system.
constexpr int startNaps = 1000;
// For it to give everything back: the report's lock, a stalled terminal and the cursor's
// answer are each waited for a second at most.
constexpr int giveBackNaps = 10000;
// For the crashed worker to end the process.
constexpr int workerEndNaps = 200;

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);

// Bytes that a handler may write at any moment: the main thread fills the copy not in use and
// then publishes it, so a handler always finds one complete copy.
class PreparedBytes {
public:
    void set(std::string_view bytes) {
        const int spare = 1 - active_.load(std::memory_order_relaxed);
        Copy& copy = copies_[static_cast<std::size_t>(spare)];
        copy.length = std::min(bytes.size(), sequenceRoom);
        std::copy_n(bytes.begin(), copy.length, copy.bytes.begin());
        // Release: the copy is complete before a handler can take it.
        active_.store(spare, std::memory_order_release);
    }

    // Async-signal-safe.
    std::string_view bytes() const {
        const Copy& copy = copies_[static_cast<std::size_t>(active_.load(std::memory_order_acquire))];
        return {copy.bytes.data(), copy.length};
    }

private:
    struct Copy {
        std::array<char, sequenceRoom> bytes{};
        std::size_t length = 0;
    };
    std::array<Copy, 2> copies_{};
    std::atomic<int> active_{0};
};

// What the handlers use of a terminal handed over; its fields are set before handed is.
struct HandedTerminal {
    std::atomic<bool> handed{false};
    int keyboard = -1;
    int output = -1;
    termios given{};
    termios taken{};
    PreparedBytes giveBack;
    PreparedBytes retake;
};

HandedTerminal terminal;
// The progress line's terminal, which may or may not be the one handed over; output is set
// before handed is.
struct HandedProgressLine {
    std::atomic<bool> handed{false};
    int output = -1;
    PreparedBytes erase;
};
HandedProgressLine progressLine;
std::atomic<bool> breakKeyTaken{false};
std::atomic<bool> breakFlag{false};
std::atomic<bool> stopFlag{false};
std::atomic<bool> continuedFlag{false};
std::atomic<bool> reportAwaited{false};
PendingOutput reportLines;
ShownOutput screenOutput;
// A crash on a worker thread: the worker's descriptors need not be the program's (it may have
// a table of its own), so the main thread gives everything back, and then the worker ends the
// process, so that a core dump shows the fault on the thread that met it.
struct CrashHandover {
    std::atomic<bool> asked{false};    // a worker has handed its crash to the main thread
    std::atomic<bool> started{false};  // the main thread has started giving everything back
    std::atomic<bool> done{false};     // it has, and the process is to end
};
CrashHandover handover;
// What the handlers are installed with; the stop handler installs itself again with it.
struct sigaction handlerAction {};
bool installed = false;

long millisecondsSince(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

// Reads the keyboard up to the end of the awaited answer (ESC [ row ; column R), or until the
// wait is over; what is read is dropped, since the process does not go on to use it.
void readAwaitedReport() {
    if (!reportAwaited.exchange(false)) return;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool introduced = false;
    for (;;) {
        const long left = reportDrainMilliseconds - millisecondsSince(start);
        if (left <= 0) return;
        pollfd ready{terminal.keyboard, POLLIN, 0};
        const int answer = poll(&ready, 1, static_cast<int>(left));
        if (answer < 0 && errno == EINTR) continue;
        if (answer <= 0) return;
        std::array<char, 64> bytes{};
        const ssize_t got = ::read(terminal.keyboard, bytes.data(), bytes.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[static_cast<std::size_t>(i)] == '\x1b') introduced = true;
            if (introduced && bytes[static_cast<std::size_t>(i)] == 'R') return;
        }
    }
}

// The terminal first, then the report lines not yet written (the user is looking at the one).
void giveEverythingBack() {
    // Erased while the cursor it keeps is still the run's: the give-back then moves it.
    // What a stalled terminal has no room for is dropped: the erase saves the cursor, so a
    // part of it written twice would lose the cursor's place.
    if (progressLine.handed.load()) writeAll(progressLine.output, progressLine.erase.bytes());
    // The rows the screen has shown, before a give-back that places the cursor after them.
    screenOutput.writeOut();
    if (terminal.handed.load()) {
        // Never dropped, even by a stalled terminal: its cursor and scroll region come back.
        writeThroughStall(terminal.output, terminal.giveBack.bytes());
        // Read while the modes are still taken: the answer is then neither echoed nor held for a line end.
        readAwaitedReport();
        tcsetattr(terminal.keyboard, TCSANOW, &terminal.given);
    }
    reportLines.writeOut();
}

// The signal is blocked while its handler runs: it takes its default action on return.
void takeDefaultActionOnReturn(int signalNumber) {
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void nap() {
    const timespec length{0, napNanoseconds};
    nanosleep(&length, nullptr);
}

// The main thread is the process's first: its thread id is the process id.
bool onMainThread() { return syscall(SYS_gettid) == getpid(); }

bool isCrashSignal(int signalNumber) {
    return std::find(crashSignals.begin(), crashSignals.end(), signalNumber) != crashSignals.end();
}

extern "C" void onEndingSignal(int signalNumber) {
    const int savedErrno = errno;
    handover.started.store(true);
    giveEverythingBack();
    handover.done.store(true);
    for (int naps = 0; handover.asked.load() && naps < workerEndNaps; ++naps) nap();
    takeDefaultActionOnReturn(signalNumber);
    errno = savedErrno;
}

// Never returns into the fault. A main thread that does not come, or does not finish, leaves
// the process to end here, as the crash's signal ends it.
[[noreturn]] void handCrashToMainThread(int signalNumber) {
    handover.asked.store(true);
    syscall(SYS_tgkill, getpid(), getpid(), signalNumber);
    for (int naps = 0; !handover.done.load(); ++naps) {
        if (naps >= (handover.started.load() ? giveBackNaps : startNaps)) break;
        nap();
    }
    ProcessSignals::endAsSignal(signalNumber);
}

extern "C" void onBreakSignal(int signalNumber) {
    if (breakKeyTaken.load()) {
        ProcessSignals::notePress();
    } else {
        onEndingSignal(signalNumber);
    }
}

extern "C" void onStopSignal(int signalNumber) {
    const int savedErrno = errno;
    // A crash handed over in the meantime waits for the continue, when its signal comes in.
    handover.started.store(true);
    giveEverythingBack();
    takeDefaultActionOnReturn(signalNumber);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signalNumber);
    // The process stops here, and goes on from here when it is continued.
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    sigaction(signalNumber, &handlerAction, nullptr);
    if (terminal.handed.load()) {
        tcsetattr(terminal.keyboard, TCSANOW, &terminal.taken);
        writeAll(terminal.output, terminal.retake.bytes());
        continuedFlag.store(true);
    }
    errno = savedErrno;
}

extern "C" void onSignal(int signalNumber) {
    if (signalNumber == breakSignal) {
        onBreakSignal(signalNumber);
    } else if (signalNumber == stopSignal) {
        onStopSignal(signalNumber);
    } else if (isCrashSignal(signalNumber) && !onMainThread()) {
        handCrashToMainThread(signalNumber);
    } else {
        onEndingSignal(signalNumber);
    }
}

void prepareHandlerAction() {
    sigemptyset(&handlerAction.sa_mask);
    // No second handler runs in the middle of a first one's writes.
    for (const int signalNumber : waitingSignals) sigaddset(&handlerAction.sa_mask, signalNumber);
    for (const int signalNumber : crashSignals) sigaddset(&handlerAction.sa_mask, signalNumber);
    handlerAction.sa_handler = onSignal;
    handlerAction.sa_flags = SA_RESTART;
}

void installHandler(int signalNumber) {
    struct sigaction action = handlerAction;
    // No SA_RESTART for the break key: a write that a stalled reader holds returns, so that
    // the writer can look at the flags; everything else looks at them between items.
    if (signalNumber == breakSignal) action.sa_flags = 0;
    sigaction(signalNumber, &action, nullptr);
}

bool isIgnored(int signalNumber) {
    struct sigaction found {};
    return sigaction(signalNumber, nullptr, &found) != 0 || found.sa_handler == SIG_IGN;
}

}  // namespace

void ProcessSignals::install() {
    if (installed) return;
    installed = true;
    prepareHandlerAction();
    for (const int signalNumber : waitingSignals) {
        if (!isIgnored(signalNumber)) installHandler(signalNumber);
    }
    for (const int signalNumber : crashSignals) {
        if (!isIgnored(signalNumber)) installHandler(signalNumber);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

void ProcessSignals::takeBreakKey() {
    breakFlag.store(false);
    stopFlag.store(false);
    breakKeyTaken.store(true);
}

void ProcessSignals::giveBreakKeyBack() { breakKeyTaken.store(false); }

bool ProcessSignals::breakRequested() { return breakFlag.load(); }

bool ProcessSignals::stopRequested() { return stopFlag.load(); }

void ProcessSignals::notePress() {
    if (breakFlag.load()) {
        stopFlag.store(true);
    } else {
        breakFlag.store(true);
    }
}

void ProcessSignals::handTerminal(int keyboard, int output, const termios& given, const termios& taken) {
    terminal.handed.store(false);
    terminal.keyboard = keyboard;
    terminal.output = output;
    terminal.given = given;
    terminal.taken = taken;
    terminal.giveBack.set({});
    terminal.retake.set({});
    continuedFlag.store(false);
    terminal.handed.store(true);
}

void ProcessSignals::takeTerminalBack() { terminal.handed.store(false); }

void ProcessSignals::handProgressLine(int output) {
    progressLine.handed.store(false);
    progressLine.output = output;
    progressLine.erase.set({});
    progressLine.handed.store(true);
}

void ProcessSignals::takeProgressLineBack() { progressLine.handed.store(false); }

void ProcessSignals::prepareProgressErase(std::string_view bytes) { progressLine.erase.set(bytes); }

void ProcessSignals::prepareGiveBack(std::string_view bytes) { terminal.giveBack.set(bytes); }

void ProcessSignals::prepareRetake(std::string_view bytes) { terminal.retake.set(bytes); }

bool ProcessSignals::takeContinued() { return continuedFlag.exchange(false); }

void ProcessSignals::noteCursorReportAwaited(bool awaited) { reportAwaited.store(awaited); }

int ProcessSignals::openOwnOutput(int output) {
    std::array<char, 256> name{};
    const char* path = ttyname_r(output, name.data(), name.size()) == 0 ? name.data() : "/dev/tty";
    return ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

void ProcessSignals::endOnBrokenPipe() {
    if (!installed) prepareHandlerAction();
    installHandler(brokenPipeSignal);
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, brokenPipeSignal);
    sigprocmask(SIG_UNBLOCK, &brokenPipe, nullptr);
}

PendingOutput& ProcessSignals::pendingOutput() { return reportLines; }

ShownOutput& ProcessSignals::shownOutput() { return screenOutput; }

sigset_t ProcessSignals::lineWritingSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signalNumber : waitingSignals) {
        // While the break key is taken (as it is for every write of lines) its handler writes none.
        if (signalNumber != breakSignal) sigaddset(&held, signalNumber);
    }
    return held;
}

void ProcessSignals::endAsSignal(int signalNumber) {
    std::signal(signalNumber, SIG_DFL);
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, signalNumber);
    sigprocmask(SIG_UNBLOCK, &ending, nullptr);
    std::raise(signalNumber);
    _exit(128 + signalNumber);
}

}  // namespace gleaner
