#include "scan/scan_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "scan/claim_queue.h"

namespace gleaner {
namespace {

TEST(ClaimQueue, GivesItemsInOrderAndRefusesWhenFull) {
    ClaimQueue<int> queue(3);
    EXPECT_FALSE(queue.holdsItems());
    EXPECT_EQ(queue.take(), std::nullopt);
    for (int lap = 0; lap < 3; ++lap) {
        EXPECT_TRUE(queue.push(1));
        EXPECT_TRUE(queue.push(2));
        EXPECT_TRUE(queue.push(3));
        EXPECT_FALSE(queue.push(4));
        EXPECT_TRUE(queue.holdsItems());
        EXPECT_EQ(queue.take(), 1);
        EXPECT_TRUE(queue.push(5));
        EXPECT_EQ(queue.take(), 2);
        EXPECT_EQ(queue.take(), 3);
        EXPECT_EQ(queue.take(), 5);
        EXPECT_EQ(queue.take(), std::nullopt);
    }
}

// The hand-over a walk of many small files makes: the main thread fills a queue in bursts, the
// workers claim its items one by one, coming and going as it empties, and the main thread waits
// for each result in order. A result set with nobody seen waiting, or a consumer that leaves as
// an item comes, would leave the main thread waiting for ever (and this test with it).
TEST(ScanWorkers, EveryResultIsHandedOverWhileConsumersComeAndGo) {
    struct Item {
        ResultReady ready;
        std::size_t value = 0;
    };
    using Task = std::shared_ptr<Item>;

    ScanWorkers workers(8);
    ASSERT_GT(workers.size(), 1U);
    for (int run = 0; run < 40; ++run) {
        auto queue = std::make_shared<ClaimQueue<Task>>(257);
        std::deque<Task> ahead;
        std::size_t made = 0;
        std::size_t seen = 0;
        constexpr std::size_t total = 20000;
        while (made < total || !ahead.empty()) {
            if (ahead.size() <= 64 && made < total) {
                std::size_t pushed = 0;
                while (ahead.size() < 128 && made < total) {
                    ahead.push_back(std::make_shared<Item>());
                    ++made;
                    if (queue->push(Task(ahead.back()))) {
                        ++pushed;
                    } else {
                        ahead.back()->ready.set();
                    }
                }
                if (const std::size_t more = queue->consumersToStart(pushed, workers.size())) {
                    workers.post(
                        [queue] {
                            queue->consumeAll([](const Task& task) {
                                task->value = 1;
                                task->ready.set();
                            });
                        },
                        more);
                }
            }
            ahead.front()->ready.wait();
            seen += ahead.front()->value;
            ahead.pop_front();
        }
        ASSERT_EQ(seen, total);
    }
}

}  // namespace
}  // namespace gleaner
