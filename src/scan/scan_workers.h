#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gleaner {

// How a task hands its result to the main thread: set once the result is written, waited for
// before it is read. Neither side takes the pool's lock, so workers finishing many small files
// at once do not queue on it, and a set with nobody waiting makes no system call.
class ResultReady {
public:
    void set() {
        // Sequentially consistent, not just a release: the notify that follows looks for waiters
        // without a lock, and must not be ordered before the store a waiter is about to read.
        state_.store(1, std::memory_order_seq_cst);
        state_.notify_all();
    }
    void wait() const {
        while (state_.load(std::memory_order_acquire) == 0) state_.wait(0, std::memory_order_acquire);
    }
    bool isSet() const { return state_.load(std::memory_order_acquire) != 0; }
    // Back to unset, for a result used again; only while no task holds it.
    void reset() { state_.store(0, std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> state_{0};
};

// The threads that read and search files ahead of the main thread. They never touch the screen,
// the report file or the run's state: a task reads into memory its poster owns (shared with
// the task, so that a poster that gives up leaves nothing dangling) and publishes its result.
class ScanWorkers {
public:
    // Starts count workers; none for a count of 1 or 0 (the sequential path). A worker the
    // system cannot start leaves the pool with those it has. The first one starts the others,
    // while the main thread goes on (a directory's listing, say); what asks for the workers waits
    // until they are all there.
    explicit ScanWorkers(unsigned count);
    // Stops and joins the workers.
    ~ScanWorkers();
    ScanWorkers(const ScanWorkers&) = delete;
    ScanWorkers& operator=(const ScanWorkers&) = delete;

    std::size_t size() const;
    // Queues a task for the next free worker; with no workers it is dropped.
    void post(std::function<void()> task);
    // Queues count copies of task at once. Only one sleeping worker is woken here: each worker
    // that takes a task while more wait wakes the next, so that the poster does not pay for
    // every wake-up.
    void post(const std::function<void()>& task, std::size_t count);
    // Drops the queued tasks and joins the workers, the running tasks finished; after it, posts
    // are dropped. The run calls it before it ends.
    void stop();

private:
    void work();
    void wakeOne();
    void startOthers(unsigned count);

    std::mutex lock_;
    // Moved on by every post and by the stop: an idle worker sleeps until it changes. (Not a
    // condition variable: the C library's can hang a signalling thread when many workers come
    // and go at once.)
    std::atomic<std::uint32_t> posts_{0};
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread first_;
    std::vector<std::thread> others_;  // started by the first, asked for once started_ is set
    std::size_t size_ = 0;             // likewise
    ResultReady started_;              // set once the first worker has started the others
};

}  // namespace gleaner
