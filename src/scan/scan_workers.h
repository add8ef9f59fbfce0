#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gleaner {

// The threads that read and search files ahead of the main line. They never touch the screen,
// the report file or the run's state: a task reads into memory its poster owns (shared with
// the task, so that a poster that gives up leaves nothing dangling) and publishes its result.
class ScanWorkers {
public:
    // Starts count workers; none for a count of 1 or 0 (the sequential path). A worker the
    // system cannot start leaves the pool with those it has.
    explicit ScanWorkers(unsigned count);
    // Stops and joins the workers.
    ~ScanWorkers();
    ScanWorkers(const ScanWorkers&) = delete;
    ScanWorkers& operator=(const ScanWorkers&) = delete;

    std::size_t size() const { return threads_.size(); }
    // Queues a task for the next free worker; with no workers it is dropped.
    void post(std::function<void()> task);
    // Runs publish under the pool's lock and wakes every waiter: how a task hands over its result.
    void publish(const std::function<void()>& publish);
    // Waits until done, asked under the pool's lock, holds.
    void waitFor(const std::function<bool()>& done);
    // Drops the queued tasks and joins the workers, the running tasks finished; after it, posts
    // are dropped. The run calls it before it ends.
    void stop();

private:
    void work();

    std::mutex lock_;
    std::condition_variable queued_;
    std::condition_variable published_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace gleaner
