#include "platform/process/memory_reserve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

namespace gleaner {
namespace {

// Workers that run out of memory at the same moment each raise std::bad_alloc, and the reserve
// is given up once: freed twice, it would end the process.
TEST(MemoryReserve, ThreadsFailingAtOnceGiveTheReserveUpOnce) {
    constexpr int threads = 8;
    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(reserveMemoryForTheEnd());
        // What a failed allocation calls before it gives up.
        const std::new_handler failed = std::get_new_handler();
        ASSERT_NE(failed, nullptr);
        std::atomic<int> waiting{threads};
        std::atomic<int> raised{0};
        std::vector<std::thread> failing;
        failing.reserve(threads);
        for (int i = 0; i < threads; ++i) {
            failing.emplace_back([&] {
                --waiting;
                while (waiting.load() > 0) std::this_thread::yield();
                try {
                    failed();
                } catch (const std::bad_alloc&) {
                    ++raised;
                }
            });
        }
        for (std::thread& thread : failing) thread.join();
        EXPECT_EQ(raised.load(), threads);
        EXPECT_EQ(std::get_new_handler(), nullptr);
    }
}

}  // namespace
}  // namespace gleaner
