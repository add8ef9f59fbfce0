/*
 * Runs tasks from one shared queue, oldest first, on threads that sleep while it is empty. The
 * first thread starts the others, then works like them; size, post and stop wait on started_ until
 * that is over. lock_ guards the queue and stopping_, and a change of posts_ wakes sleepers.
 */
#include "scan/scan_workers.h"

#include <new>
#include <utility>

#include "platform/process/worker_thread.h"

namespace gleaner {

ScanWorkers::ScanWorkers(unsigned count) {
    if (count < 2) {
        started_.set();
        return;
    }
    std::optional<std::thread> first = startWorkerThread([this, count] {
        startOthers(count - 1);
        work();
    });
    if (!first) {
        // Set here too, or size, post and stop would wait for ever; size_ stays 0, so posts are
        // dropped.
        started_.set();
        return;
    }
    first_ = std::move(*first);
}

void ScanWorkers::startOthers(unsigned count) {
    try {
        // Room is made first so that push_back cannot throw with a thread already running:
        // destroying a joinable std::thread ends the program.
        others_.reserve(count);
    } catch (const std::bad_alloc&) {
        // Short of memory: the pool goes on with the one worker it has.
        count = 0;
    }
    for (unsigned i = 0; i < count; ++i) {
        std::optional<std::thread> started = startWorkerThread([this] { work(); });
        if (!started) break;
        others_.push_back(std::move(*started));
    }
    size_ = 1 + others_.size();
    started_.set();
}

std::size_t ScanWorkers::size() const {
    started_.wait();
    return size_;
}

ScanWorkers::~ScanWorkers() { stop(); }

void ScanWorkers::post(std::function<void()> task) {
    started_.wait();
    {
        const std::lock_guard<std::mutex> held(lock_);
        if (stopping_ || size_ == 0) return;
        tasks_.push_back(std::move(task));
    }
    wakeOne();
}

void ScanWorkers::post(const std::function<void()>& task, std::size_t count) {
    started_.wait();
    {
        const std::lock_guard<std::mutex> held(lock_);
        if (stopping_ || size_ == 0) return;
        tasks_.insert(tasks_.end(), count, task);
    }
    wakeOne();
}

void ScanWorkers::wakeOne() {
    posts_.fetch_add(1, std::memory_order_seq_cst);
    posts_.notify_one();
}

void ScanWorkers::stop() {
    // Outlives the locked block, so the dropped tasks are destroyed after the joins, not under
    // lock_.
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard<std::mutex> held(lock_);
        stopping_ = true;
        dropped.swap(tasks_);
    }
    posts_.fetch_add(1, std::memory_order_seq_cst);
    posts_.notify_all();
    // Until then the first worker may still be adding to others_.
    started_.wait();
    if (first_.joinable()) first_.join();
    for (std::thread& thread : others_) {
        if (thread.joinable()) thread.join();
    }
}

void ScanWorkers::work() {
    for (;;) {
        // Read before the queue is looked at, so that a post after the look wakes the wait.
        const std::uint32_t seen = posts_.load(std::memory_order_acquire);
        std::function<void()> task;
        bool moreWaiting = false;
        {
            const std::lock_guard<std::mutex> held(lock_);
            if (stopping_) return;
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
                moreWaiting = !tasks_.empty();
            }
        }
        // Three tasks posted together wake one worker; it leaves two and wakes a second, which
        // leaves one and wakes a third.
        if (moreWaiting) wakeOne();
        if (task) {
            task();
        } else {
            posts_.wait(seen, std::memory_order_acquire);
        }
    }
}

}  // namespace gleaner
