#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "scan/claim_queue.h"
#include "scan/scan_workers.h"

namespace gleaner {

// A bounded read-ahead in order: the main thread adds jobs at the end, the workers take them in
// that order, each fills its own result, and the main thread takes the results in the order
// the jobs were added. At most bound jobs are in flight; result slots the main thread is done
// with are filled again by later jobs.
//
// Job is one kind of read (the pieces of a file, the files of a walk), shared by every worker:
//   Job::Input    what the main thread gives a job (and keeps of it for the job's turn)
//   Job::Result   what the job fills; clear() makes it ready to be filled again
//   bool read(const Input&, Result&) const   on a worker (or the main thread, for a job no
//                 worker has taken by its turn): false, or a raise, leaves the job's work to the
//                 main thread at its turn
//   void onWorker() const   once a worker starts taking jobs
//   static constexpr bool mainThreadTakesJobs   whether the main thread, rather than wait for
//                 the result of its turn, does jobs no worker has taken yet (worth it where
//                 jobs are small and many)
// Nothing a job reads may be let go of while it is in flight: every job added has finished
// when this goes, and every job dropped by redoAll when it asks for the first redo.
template <typename Job>
class OrderedReadAhead {
public:
    using Input = typename Job::Input;
    using Result = typename Job::Result;

    // One job in flight, as the main thread finds it at its turn.
    struct Turn {
        Input& input;
        Result& result;  // the main thread's until the turn is done
        bool read;       // false: the job's work is the main thread's, at this turn
    };

    OrderedReadAhead(ScanWorkers& workers, std::size_t bound, Job job)
        : workers_(workers), bound_(bound), shared_(std::make_shared<Shared>(bound, std::move(job))) {}
    // Drops what is still in flight and waits for the jobs begun.
    ~OrderedReadAhead() { drop(); }
    OrderedReadAhead(const OrderedReadAhead&) = delete;
    OrderedReadAhead& operator=(const OrderedReadAhead&) = delete;

    // The jobs in flight, and whether there are bound of them, the turn given last counted
    // until done.
    std::size_t size() const { return inFlight_.size(); }
    std::size_t bound() const { return bound_; }
    bool full() const { return inFlight_.size() + (current_ ? 1 : 0) >= bound_; }
    const Job& job() const { return shared_->job; }

    // Makes room for one more job at the end, a spare result slot where one is left, and gives
    // its input to fill; raises std::bad_alloc, with nothing added, where memory is short. The
    // job goes to the workers only once it is posted (post), unless it is left to the main
    // thread (leaveLastToMainThread) or taken back (removeLast).
    Input& add() {
        std::shared_ptr<Slot> slot;
        if (spare_.empty()) {
            slot = std::make_shared<Slot>();
        } else {
            slot = std::move(spare_.back());
            spare_.pop_back();
        }
        inFlight_.push_back(slot);
        slot->ready.reset();
        slot->usable = false;
        slot->queued = true;
        ++unposted_;
        return slot->input;
    }
    void leaveLastToMainThread() {
        inFlight_.back()->queued = false;
        inFlight_.back()->ready.set();
    }
    void removeLast() {
        keepSpare(std::move(inFlight_.back()));
        inFlight_.pop_back();
        --unposted_;
    }

    // Hands the jobs added since the last post to the workers, and starts enough consumers
    // for them. A job that cannot be handed over is left to the main thread.
    void post() {
        if (unposted_ == 0) return;
        std::size_t pushed = 0;
        for (auto slot = inFlight_.end() - static_cast<std::ptrdiff_t>(unposted_); slot != inFlight_.end(); ++slot) {
            if (!(*slot)->queued) continue;
            std::shared_ptr<Slot> item = *slot;
            if (shared_->queue.push(std::move(item))) {
                ++pushed;
            } else {
                leaveToMainThread(**slot);
            }
        }
        unposted_ = 0;
        // One consumer more for each job, as far as there are workers: a worker woken for a
        // job that another has taken already costs the waking and finds nothing.
        const std::size_t more = shared_->queue.consumersToStart(pushed, workers_.size());
        if (more == 0) return;
        try {
            workers_.post(
                [shared = shared_] {
                    shared->job.onWorker();
                    shared->queue.consumeAll([&](const std::shared_ptr<Slot>& slot) { fill(*shared, *slot); });
                },
                more);
        } catch (const std::bad_alloc&) {
            // Counted as started all the same: the main thread does the jobs at their turns.
        }
    }

    // The oldest job in flight, once it is done; nothing when none is in flight. Where the
    // job says so, rather than wait for a worker to come to it (they may still be waking), the
    // main thread does the jobs no worker has taken, its own first. The turn lasts until the
    // next call, when its slot is filled again by a later job.
    std::optional<Turn> next() {
        done();
        if (inFlight_.empty()) return std::nullopt;
        Slot& slot = *inFlight_.front();
        while (Job::mainThreadTakesJobs && !slot.ready.isSet()) {
            const std::optional<std::shared_ptr<Slot>> taken = shared_->queue.take();
            if (!taken) break;
            fill(*shared_, **taken);
        }
        slot.ready.wait();
        current_ = std::move(inFlight_.front());
        inFlight_.pop_front();
        return Turn{current_->input, current_->result, current_->usable};
    }

    // Ends the turn given last: its slot is spare.
    void done() {
        if (current_) keepSpare(std::move(current_));
        current_.reset();
    }

    // Every job in flight is dropped: those not begun are not done, those begun are waited
    // for, and none leaves a result. redo is then asked of each in order (bool(Input&)):
    // true queues it again, to be posted, false leaves it to the main thread.
    template <typename Redo>
    void redoAll(Redo&& redo) {
        drop();
        unposted_ = inFlight_.size();
        for (const std::shared_ptr<Slot>& slot : inFlight_) {
            slot->result.clear();
            slot->ready.reset();
            slot->usable = false;
            slot->queued = true;
            if (!redo(slot->input)) leaveToMainThread(*slot);
        }
    }

private:
    struct Slot {
        Input input;
        Result result;
        bool queued = false;  // the main thread's: handed to the workers
        bool usable = false;  // the job's: a result to show
        ResultReady ready;
    };
    struct Shared {
        Shared(std::size_t capacity, Job&& given) : queue(capacity), job(std::move(given)) {}
        ClaimQueue<std::shared_ptr<Slot>> queue;
        Job job;
        std::atomic<bool> dropped{false};
    };

    static void fill(const Shared& shared, Slot& slot) {
        bool usable = false;
        if (!shared.dropped.load(std::memory_order_relaxed)) {
            try {
                usable = shared.job.read(slot.input, slot.result);
            } catch (...) {
                // Out of memory on this worker, say: the main thread does the job at its turn,
                // and a failure then is the run's.
                usable = false;
            }
        }
        slot.usable = usable;
        slot.ready.set();
    }

    static void leaveToMainThread(Slot& slot) {
        slot.queued = false;
        slot.ready.set();
    }

    // The jobs not begun are taken here and not done; the others are waited for.
    void drop() {
        shared_->dropped = true;
        while (const std::optional<std::shared_ptr<Slot>> taken = shared_->queue.take()) fill(*shared_, **taken);
        for (std::size_t i = 0; i + unposted_ < inFlight_.size(); ++i) inFlight_[i]->ready.wait();
        shared_->dropped = false;
    }

    void keepSpare(std::shared_ptr<Slot> slot) {
        slot->result.clear();
        if (spare_.size() >= bound_) return;
        try {
            spare_.push_back(std::move(slot));
        } catch (const std::bad_alloc&) {
            // Let go of instead.
        }
    }

    ScanWorkers& workers_;
    std::size_t bound_;
    std::shared_ptr<Shared> shared_;
    std::deque<std::shared_ptr<Slot>> inFlight_;  // in the order added
    std::size_t unposted_ = 0;                    // the last of inFlight_, added since the last post
    std::shared_ptr<Slot> current_;               // the turn given last
    std::vector<std::shared_ptr<Slot>> spare_;
};

}  // namespace gleaner
