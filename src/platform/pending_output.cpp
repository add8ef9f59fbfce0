#include "platform/pending_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <iterator>

#include "platform/append_lock.h"
#include "platform/write_all.h"

namespace gleaner {

namespace {

// The signals that end the process and are caught for the watched lines, where the process
// has left them at their default action.
constexpr std::array<int, 10> endingSignals{SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGXCPU,
                                            SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2};
// Every signal whose handler may write the watched lines and then let the process go on or
// end (the terminal guard writes them on Ctrl+Z too); crash signals cannot wait.
constexpr std::array<int, 11> writingSignals{SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGXCPU, SIGALRM,
                                             SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGTSTP};

static_assert(std::atomic<PendingOutput*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);

// What the handlers use.
std::atomic<PendingOutput*> watchedOutput{nullptr};
std::atomic<int> watchedDescriptor{-1};

struct InstalledHandlers {
    std::array<struct sigaction, endingSignals.size()> previous{};
    std::array<bool, endingSignals.size()> installed{};
    bool active = false;
};

InstalledHandlers handlers;

extern "C" void writeLinesAndEnd(int signalNumber) {
    const int savedErrno = errno;
    PendingOutput::writeOutWatched();
    // The signal is blocked while its handler runs: it takes its default action on return.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    errno = savedErrno;
}

void installHandlers() {
    if (handlers.active) return;
    handlers.active = true;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : endingSignals) sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    action.sa_handler = writeLinesAndEnd;
    for (std::size_t i = 0; i < endingSignals.size(); ++i) {
        struct sigaction& previous = handlers.previous[i];
        handlers.installed[i] = false;
        if (sigaction(endingSignals[i], nullptr, &previous) != 0) continue;
        // An ignored signal stays ignored; one with a handler of its own (the terminal guard's,
        // which writes the lines too) keeps it.
        if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) continue;
        handlers.installed[i] = sigaction(endingSignals[i], &action, nullptr) == 0;
    }
}

void restoreHandlers() {
    if (!handlers.active) return;
    handlers.active = false;
    for (std::size_t i = 0; i < endingSignals.size(); ++i) {
        if (handlers.installed[i]) sigaction(endingSignals[i], &handlers.previous[i], nullptr);
        handlers.installed[i] = false;
    }
}

}  // namespace

PendingOutput::Claim::Claim(PendingOutput& output) : output_(output) {
    sigset_t held;
    sigemptyset(&held);
    for (const int signalNumber : writingSignals) sigaddset(&held, signalNumber);
    sigprocmask(SIG_BLOCK, &held, &previousMask_);
    from_ = output.written_.load();
    const std::size_t to = output.length_.load();
    output.written_.store(to);
    bytes_ = std::string_view(output.bytes_.data() + from_, to - from_);
}

PendingOutput::Claim::~Claim() {
    // The length first: a crash handler in between finds nothing to write.
    output_.length_.store(0);
    output_.written_.store(0);
    output_.lineEnds_.clear();
    sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

std::size_t PendingOutput::Claim::wholeLinesWithin(std::size_t size) const {
    const std::vector<std::uint32_t>& ends = output_.lineEnds_;
    const auto after = std::upper_bound(ends.begin(), ends.end(), from_ + std::min(size, bytes_.size()));
    if (after == ends.begin()) return 0;
    const std::size_t end = *std::prev(after);
    return end > from_ ? end - from_ : 0;
}

PendingOutput::PendingOutput(std::size_t capacity) : bytes_(capacity) {}

PendingOutput::~PendingOutput() { unwatch(); }

void PendingOutput::addLine(std::string_view line) {
    const std::size_t length = length_.load();
    std::copy(line.begin(), line.end(), bytes_.data() + length);
    lineEnds_.push_back(static_cast<std::uint32_t>(length + line.size()));
    // The bytes are in place before a handler can see them.
    length_.store(length + line.size());
}

void PendingOutput::watch(int descriptor) {
    // Never a moment where a handler finds one instance with another's descriptor.
    watchedDescriptor.store(-1);
    watchedOutput.store(this);
    watchedDescriptor.store(descriptor);
    installHandlers();
}

void PendingOutput::unwatch() {
    if (watchedOutput.load() != this) return;
    watchedDescriptor.store(-1);
    watchedOutput.store(nullptr);
    restoreHandlers();
}

void PendingOutput::writeOutWatched() noexcept {
    PendingOutput* const output = watchedOutput.load();
    const int descriptor = watchedDescriptor.load();
    if (output != nullptr && descriptor >= 0) output->writeOut(descriptor);
}

void PendingOutput::forgetDescriptor(int descriptor) noexcept {
    int expected = descriptor;
    watchedDescriptor.compare_exchange_strong(expected, -1);
}

void PendingOutput::writeOut(int descriptor) noexcept {
    const std::size_t from = written_.load();
    const std::size_t to = length_.load();
    if (to <= from) return;
    const char* const start = bytes_.data() + from;
    const std::size_t count = to - from;
    // Held over the write and its cut-back; when a run that holds it does not let go soon,
    // the lines go out without it, still each write at the end of the file.
    const AppendLock lock(descriptor, AppendLock::Wait::briefly);
    const WriteOutcome outcome = writeAll(descriptor, std::string_view(start, count));
    if (outcome.error != 0) {
        // A full disk: the file stays as it was, and the lines stay for the main line,
        // which meets the fault itself if the process goes on.
        takeBackPartWritten(descriptor, outcome.written, 0);
        return;
    }
    written_.store(to);
}

void takeBackPartWritten(int descriptor, std::size_t written, std::size_t kept) noexcept {
    if (written == kept) return;
    struct stat status {};
    const off_t reached = lseek(descriptor, 0, SEEK_CUR);
    if (reached < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return;
    if (reached < status.st_size) return;
    const off_t end = reached - static_cast<off_t>(written - kept);
    if (ftruncate(descriptor, end) == 0) lseek(descriptor, end, SEEK_SET);
}

}  // namespace gleaner
