#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace gleaner {

// A bounded queue that one thread fills and any number of threads take from, in the order it
// was filled, without a lock: a worker claims the next item with one compare-and-swap, so that
// many workers sharing a walk's small files take them in order instead of queueing on a mutex.
// Each cell carries a sequence number that says whether it is free, filled or being taken.
//
// The items are taken by consumers: tasks that take and use items until none is left, then
// leave. After filling, the filling thread asks how many consumers to start so that wanted of
// them run; an item put in as the last consumer leaves is never left with nobody to take it.
template <typename Item>
class ClaimQueue {
public:
    explicit ClaimQueue(std::size_t capacity) : cells_(capacity) {
        for (std::size_t i = 0; i < capacity; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
    }

    // Only ever called by the one filling thread; false when the queue is full.
    bool push(Item&& item) {
        Cell& cell = cells_[filled_ % cells_.size()];
        if (cell.sequence.load(std::memory_order_acquire) != filled_) return false;
        cell.item = std::move(item);
        cell.sequence.store(filled_ + 1, std::memory_order_release);
        ++filled_;
        return true;
    }

    // After items went in: how many consumers to start now, counted as started, so that each
    // of those items has one, as far as most consumers allow. The count is read by a change (an
    // addition of nothing), as a leaving consumer changes it: one of the two sees the other's
    // change, the count here or the items there.
    std::size_t consumersToStart(std::size_t items, std::size_t most) {
        const std::size_t running = consumers_.fetch_add(0);
        if (running >= most) return 0;
        const std::size_t start = std::min(items, most - running);
        consumers_ += start;
        return start;
    }

    // A consumer's work: takes items and gives each to use until none is left.
    template <typename Use>
    void consumeAll(Use&& use) {
        for (;;) {
            while (std::optional<Item> item = take()) use(*item);
            --consumers_;
            if (!holdsItems()) return;
            ++consumers_;
        }
    }

    // Whether an item is there to take, as seen at this moment.
    bool holdsItems() const {
        const std::uint64_t position = taken_.load(std::memory_order_relaxed);
        return cells_[position % cells_.size()].sequence.load(std::memory_order_acquire) == position + 1;
    }

    // The oldest item not yet taken, or nothing when every item is taken.
    std::optional<Item> take() {
        std::uint64_t position = taken_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position % cells_.size()];
            const std::uint64_t sequence = cell.sequence.load(std::memory_order_acquire);
            if (sequence == position + 1) {
                if (taken_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    std::optional<Item> item(std::move(cell.item));
                    cell.item = Item{};
                    cell.sequence.store(position + cells_.size(), std::memory_order_release);
                    return item;
                }
            } else if (sequence <= position) {
                return std::nullopt;
            } else {
                position = taken_.load(std::memory_order_relaxed);
            }
        }
    }

private:
    struct Cell {
        std::atomic<std::uint64_t> sequence{0};
        Item item{};
    };
    std::vector<Cell> cells_;
    std::uint64_t filled_ = 0;  // the filling thread's own
    alignas(64) std::atomic<std::uint64_t> taken_{0};
    std::atomic<std::size_t> consumers_{0};  // started and not yet left
};

}  // namespace gleaner
