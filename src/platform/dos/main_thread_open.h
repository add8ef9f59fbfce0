#pragma once

#include <sys/types.h>

namespace gleaner {

// An open on the main thread: made again after a signal, and for a moment where descriptors
// opened ahead in the process's table may hold the last free numbers. Answers the descriptor,
// or -1 with errno set.
int openOnMainThread(const char* path, int flags, mode_t mode = 0);

}  // namespace gleaner
