#include "platform/dos/descriptor_table.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

namespace gleaner {

namespace {

enum class Table { process, own, processForGood };
thread_local Table table = Table::process;

// Called through syscall(): not every C library declares them.
int openProcessHandle() { return static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0)); }
int copyOfProcessDescriptor(int handle, int descriptor) {
    return static_cast<int>(syscall(SYS_pidfd_getfd, handle, descriptor, 0));
}

// A descriptor, in the process's table, that stands for the process itself: through it a
// thread with its own table copies the process's descriptors. Opened once, on the first thread
// that moves, while that thread still shares the process's table; kept for the process's life.
int processHandle() {
    static const int handle = openProcessHandle();
    return handle;
}

// Not asked under ThreadSanitizer, which keeps every thread on the process's table.
[[maybe_unused]] bool underValgrind() {
#ifdef RUNNING_ON_VALGRIND
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
#define GLEANER_ONE_DESCRIPTOR_RECORD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GLEANER_ONE_DESCRIPTOR_RECORD 1
#endif
#endif

bool useOwnDescriptorTable() {
#ifdef GLEANER_ONE_DESCRIPTOR_RECORD
    // ThreadSanitizer keeps one record of descriptors for the whole process; two tables that
    // give the same number to different files would show it races that are not there.
    return false;
#else
    if (table != Table::process) return table == Table::own;
    // Asked once a thread: what the system refuses it refuses again.
    table = Table::processForGood;
    // valgrind does not know the calls that copy descriptors across tables, and warns at each.
    if (underValgrind()) return false;
    const int handle = processHandle();
    if (handle < 0) return false;
    // Copies must be possible before the move, which cannot be undone.
    const int probe = copyOfProcessDescriptor(handle, handle);
    if (probe < 0) return false;
    close(probe);
    if (unshare(CLONE_FILES) != 0) return false;
    table = Table::own;
    // The new table starts as a copy of the process's; none of those descriptors is used here,
    // and holding them would keep the process's files open after it closes them. Standard
    // error stays, which the process never closes: the C library writes there why it ends the
    // process (an assertion, a damaged heap) on whichever thread finds it.
    const unsigned low = std::min(static_cast<unsigned>(STDERR_FILENO), static_cast<unsigned>(handle));
    const unsigned high = std::max(static_cast<unsigned>(STDERR_FILENO), static_cast<unsigned>(handle));
    if (low > 0) close_range(0, low - 1, 0);
    if (high > low + 1) close_range(low + 1, high - 1, 0);
    close_range(high + 1, UINT_MAX, 0);
    return true;
#endif
}

bool onOwnDescriptorTable() { return table == Table::own; }

DescriptorHere::DescriptorHere(int descriptor, bool ownTable) : descriptor_(descriptor), copied_(false) {
    if (ownTable || !onOwnDescriptorTable()) return;
    do {
        descriptor_ = copyOfProcessDescriptor(processHandle(), descriptor);
    } while (descriptor_ < 0 && errno == EINTR);
    copied_ = descriptor_ >= 0;
}

DescriptorHere::~DescriptorHere() {
    if (copied_) close(descriptor_);
}

}  // namespace gleaner
