#include "scan/ordered_read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace gleaner {
namespace {

// What the test's jobs share with the test, which outlives them.
struct Board {
    std::atomic<int> running{0};
    std::atomic<int> reads{0};
    std::atomic<bool> gateOpen{true};
};

// A job that squares its number, slowly for some, failing for those the input says.
struct Square {
    struct Input {
        int number = 0;
        bool fails = false;
    };
    // Counted as made, to show that slots are filled again, never more than the bound at once.
    struct Result {
        Result() { made.fetch_add(1); }
        int square = -1;
        void clear() { square = -1; }
        static inline std::atomic<int> made{0};
    };
    Board* board;
    bool read(const Input& input, Result& result) const {
        ++board->running;
        ++board->reads;
        while (!board->gateOpen) std::this_thread::yield();
        if (input.number % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        result.square = input.number * input.number;
        --board->running;
        if (input.fails && input.number % 2 == 0) throw std::runtime_error("no read");
        return !input.fails;
    }
    void onWorker() const {}
    static constexpr bool mainThreadTakesJobs = true;
};

using Engine = OrderedReadAhead<Square>;

void add(Engine& engine, int number, bool fails = false) {
    Square::Input& input = engine.add();
    input.number = number;
    input.fails = fails;
}

// Results come in the order their jobs were added, whichever worker ends first; a job that
// failed (false or a raise) comes at its own turn for the main thread to do, and the jobs after
// it still come with their results. At most bound results are ever held: slots are filled again.
TEST(OrderedReadAhead, GivesResultsInOrderFailuresAtTheirTurnsAndHoldsTheBound) {
    ScanWorkers workers(4);
    ASSERT_GT(workers.size(), 1U);
    Board board;
    constexpr std::size_t bound = 6;
    Engine engine(workers, bound, Square{&board});
    const int madeBefore = Square::Result::made;
    int added = 0;
    for (int expected = 0; expected < 300; ++expected) {
        engine.done();
        while (!engine.full() && added < 300) {
            add(engine, added, added % 10 == 3 || added % 10 == 4);
            ++added;
        }
        engine.post();
        const std::optional<Engine::Turn> turn = engine.next();
        ASSERT_TRUE(turn);
        ASSERT_EQ(turn->input.number, expected);
        const bool fails = expected % 10 == 3 || expected % 10 == 4;
        EXPECT_EQ(turn->read, !fails) << expected;
        if (!fails) {
            EXPECT_EQ(turn->result.square, expected * expected);
        }
    }
    EXPECT_FALSE(engine.next());
    EXPECT_LE(Square::Result::made - madeBefore, static_cast<int>(bound));
}

// At a key wait every job in flight is dropped: one not begun is never done, one begun is
// waited for, and each is done again from the input as redone. A job left to the main thread
// there comes unread.
TEST(OrderedReadAhead, RedoneJobsGiveOnlyTheirNewResults) {
    ScanWorkers workers(2);
    ASSERT_GT(workers.size(), 0U);
    Board board;
    Engine engine(workers, 8, Square{&board});
    board.gateOpen = false;
    for (int number = 1; number <= 8; ++number) add(engine, number);
    engine.post();
    while (board.running == 0) std::this_thread::yield();
    std::thread opener([&board] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        board.gateOpen = true;
    });
    engine.redoAll([&](Square::Input& input) {
        // The jobs begun have ended by now, and no other began.
        EXPECT_EQ(board.running, 0);
        input.number += 100;
        return input.number != 105;
    });
    opener.join();
    EXPECT_LE(board.reads, static_cast<int>(workers.size()));
    engine.post();
    for (int number = 101; number <= 108; ++number) {
        const std::optional<Engine::Turn> turn = engine.next();
        ASSERT_TRUE(turn);
        EXPECT_EQ(turn->input.number, number);
        EXPECT_EQ(turn->read, number != 105);
        if (number != 105) {
            EXPECT_EQ(turn->result.square, number * number);
        }
    }
    EXPECT_FALSE(engine.next());
}

// What a job reads belongs to the main thread, which may let go of it once the engine is gone:
// no job is still running then, whether it was begun, queued or added and never posted.
TEST(OrderedReadAhead, NoJobRunsOnceItIsGone) {
    ScanWorkers workers(4);
    Board board;
    for (int round = 0; round < 20; ++round) {
        {
            Engine engine(workers, 16, Square{&board});
            const int readsBefore = board.reads;
            for (int number = 0; number < 14; ++number) add(engine, number * 7);
            engine.post();
            add(engine, 1);
            add(engine, 2);
            while (board.reads == readsBefore) std::this_thread::yield();
        }
        EXPECT_EQ(board.running, 0) << "round " << round;
    }
}

}  // namespace
}  // namespace gleaner
