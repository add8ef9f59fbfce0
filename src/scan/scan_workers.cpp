#include "scan/scan_workers.h"

#include <utility>

#include "platform/process/worker_thread.h"

namespace gleaner {

ScanWorkers::ScanWorkers(unsigned count) {
    if (count < 2) return;
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        std::optional<std::thread> started = startWorkerThread([this] { work(); });
        if (!started) break;
        threads_.push_back(std::move(*started));
    }
}

ScanWorkers::~ScanWorkers() { stop(); }

void ScanWorkers::post(std::function<void()> task) {
    {
        const std::lock_guard<std::mutex> held(lock_);
        if (stopping_ || threads_.empty()) return;
        tasks_.push_back(std::move(task));
    }
    queued_.notify_one();
}

void ScanWorkers::publish(const std::function<void()>& publish) {
    {
        const std::lock_guard<std::mutex> held(lock_);
        publish();
    }
    published_.notify_all();
}

void ScanWorkers::waitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> held(lock_);
    published_.wait(held, done);
}

void ScanWorkers::stop() {
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard<std::mutex> held(lock_);
        stopping_ = true;
        dropped.swap(tasks_);
    }
    queued_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void ScanWorkers::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> held(lock_);
            queued_.wait(held, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace gleaner
