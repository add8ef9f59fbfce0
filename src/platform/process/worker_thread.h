#pragma once

#include <functional>
#include <optional>
#include <thread>

namespace gleaner {

// A thread for work beside the main thread. Every asynchronous signal is blocked in it from its
// first instruction, so that the break key and the signals that end the run are handled by the
// main thread alone; the signals of its own faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGSYS, SIGABRT) still reach it. Its stack is small and it allocates from the main thread's
// malloc arena, so that workers take little of the address space. Nothing when the system
// cannot start one more thread, for want of threads or of memory.
std::optional<std::thread> startWorkerThread(std::function<void()> work);

// How many processors this process may run on; at least 1.
unsigned usableProcessorCount();

}  // namespace gleaner
