#include "platform/dos/descriptor_table.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#if defined(__SANITIZE_THREAD__)
#define GLEANER_ONE_DESCRIPTOR_RECORD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GLEANER_ONE_DESCRIPTOR_RECORD 1
#endif
#endif

namespace gleaner {

namespace {

enum class Table { process, own, processForGood };
thread_local Table table = Table::process;

// On a thread with a table of its own: a descriptor there that stands for the process, through
// which the thread copies the process's descriptors; -1 where none could be opened.
thread_local int processHandle = -1;

// Descriptors the main thread may still want beside those it holds: a list, the report file, a
// directory it lists, the file it scans, with room to spare.
constexpr rlim_t keptForMainThread = 8;

// Called through syscall(): not every C library declares them.
int copyOfProcessDescriptor(int handle, int descriptor) {
    return static_cast<int>(syscall(SYS_pidfd_getfd, handle, descriptor, 0));
}

#ifndef GLEANER_ONE_DESCRIPTOR_RECORD
int openProcessHandle() { return static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0)); }

// Whether the system has the copies, asked with a handle that cannot be open so that the
// question takes no descriptor of the process's table: refused for that only where they exist.
bool copiesExist() { return copyOfProcessDescriptor(-1, 0) < 0 && errno == EBADF; }

bool underValgrind() {
#ifdef RUNNING_ON_VALGRIND
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}
#endif

}  // namespace

bool useOwnDescriptorTable() {
#ifdef GLEANER_ONE_DESCRIPTOR_RECORD
    // ThreadSanitizer keeps one record of descriptors for the whole process; two tables that
    // give the same number to different files would show it races that are not there.
    return false;
#else
    if (table != Table::process) return table == Table::own;
    // Asked once a thread: what the system refuses it refuses again. Copies must be possible
    // before the move, which cannot be undone.
    table = Table::processForGood;
    // valgrind does not know the calls that copy descriptors across tables, and warns at each.
    if (underValgrind() || !copiesExist() || unshare(CLONE_FILES) != 0) return false;
    table = Table::own;
    // The new table starts as a copy of the process's; none of those descriptors is used here,
    // and holding them would keep the process's files open after it closes them. Standard
    // error stays, which the process never closes: the C library writes there why it ends the
    // process (an assertion, a damaged heap) on whichever thread finds it.
    close_range(0, STDERR_FILENO - 1, 0);
    close_range(STDERR_FILENO + 1, UINT_MAX, 0);
    // Opened here rather than before the move, where it would hold a descriptor of the process's
    // table for the thread's life.
    processHandle = openProcessHandle();
    return true;
#endif
}

bool onOwnDescriptorTable() { return table == Table::own; }

namespace {
std::atomic<bool> openedAheadInProcessTable{false};
constexpr int mostWaitsForReadAhead = 50;
constexpr timespec waitForReadAhead{0, 2'000'000};
}  // namespace

void noteOpenAheadInProcessTable() { openedAheadInProcessTable.store(true, std::memory_order_relaxed); }

bool mayOpenAgainAfterReadAhead(int error, int& tries) {
    if ((error != EMFILE && error != ENFILE) || !openedAheadInProcessTable.load(std::memory_order_relaxed))
        return false;
    if (tries >= mostWaitsForReadAhead) return false;
    ++tries;
    nanosleep(&waitForReadAhead, nullptr);
    return true;
}

bool leavesRoomForMainThread(int descriptor) {
    static const rlim_t limit = [] {
        rlimit found{};
        return getrlimit(RLIMIT_NOFILE, &found) == 0 ? found.rlim_cur : RLIM_INFINITY;
    }();
    return limit == RLIM_INFINITY || static_cast<rlim_t>(descriptor) + keptForMainThread < limit;
}

DescriptorHere::DescriptorHere(int descriptor, bool ownTable) : descriptor_(descriptor), copied_(false) {
    if (ownTable || !onOwnDescriptorTable()) return;
    do {
        descriptor_ = copyOfProcessDescriptor(processHandle, descriptor);
    } while (descriptor_ < 0 && errno == EINTR);
    copied_ = descriptor_ >= 0;
}

DescriptorHere::~DescriptorHere() {
    if (copied_) close(descriptor_);
}

}  // namespace gleaner
