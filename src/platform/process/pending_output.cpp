#include "platform/process/pending_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/process/append_lock.h"
#include "platform/process/process_signals.h"
#include "platform/process/write_all.h"

namespace gleaner {

static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);

PendingOutput::Claim::Claim(PendingOutput& output, std::string_view lines)
    : output_(output), watched_(output.bytes_.load() == lines.data()) {
    const sigset_t held = ProcessSignals::lineWritingSignals();
    sigprocmask(SIG_BLOCK, &held, &previousMask_);
    if (!watched_) return;
    const std::size_t written = output.written_.load();
    claimed_ = output.length_.load();
    // A handler that let the process go on may have written shown lines past the ended ones.
    from_ = std::min(written, claimed_);
    output.written_.store(std::max(written, claimed_));
}

PendingOutput::Claim::~Claim() {
    if (watched_) {
        // The shown lines stay watched where they are. At each step a crash handler in between
        // finds nothing to write, or those lines.
        const std::size_t shownEnd = std::max(output_.shownEnd_.load(), claimed_);
        const std::size_t written = output_.written_.load();
        output_.shownEnd_.store(0);
        output_.length_.store(0);
        output_.bytes_.store(output_.bytes_.load() + claimed_);
        output_.written_.store(written - claimed_);
        output_.shownEnd_.store(shownEnd - claimed_);
    }
    sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

void PendingOutput::watch(int descriptor, std::string_view lines, std::size_t shown) noexcept {
    // Only the main thread changes what is watched: its own loads need no ordering.
    if (bytes_.load(std::memory_order_relaxed) != lines.data() ||
        descriptor_.load(std::memory_order_relaxed) != descriptor) {
        // Never a moment where a handler finds one set of lines with another's length or file.
        descriptor_.store(-1);
        length_.store(0);
        shownEnd_.store(0);
        written_.store(0);
        bytes_.store(lines.data());
        descriptor_.store(descriptor);
    }
    // The bytes are in place before a handler can see them; a release is enough for that, and
    // spares the full fence of a store made once a report line. The end of every line first:
    // a handler in between writes a line just ended as a shown one, never misses it.
    shownEnd_.store(lines.size() + shown, std::memory_order_release);
    length_.store(lines.size(), std::memory_order_release);
}

void PendingOutput::moveTo(const char* bytes) noexcept { bytes_.store(bytes); }

void PendingOutput::forgetDescriptor(int descriptor) noexcept {
    int expected = descriptor;
    descriptor_.compare_exchange_strong(expected, -1);
}

void PendingOutput::writeOut() noexcept {
    const int descriptor = descriptor_.load();
    const char* const bytes = bytes_.load();
    const std::size_t from = written_.load();
    const std::size_t to = std::max(length_.load(), shownEnd_.load());
    if (descriptor < 0 || bytes == nullptr || to <= from) return;
    // Held over the write and its cut-back; when a run that holds it does not let go soon,
    // the lines go out without it, still each write at the end of the file.
    const AppendLock lock(descriptor, AppendLock::Wait::briefly);
    const WriteOutcome outcome = writeAll(descriptor, std::string_view(bytes + from, to - from));
    if (outcome.error != 0) {
        // A full disk: the file stays as it was, and the lines stay for the main thread,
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
