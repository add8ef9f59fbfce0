#include "platform/process/process_end.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace gleaner {
namespace {

extern "C" void ignoreInterrupt(int) {}

TEST(ProcessEndDeathTest, InterruptedEndIsSeenAsSigint) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Even with the break key still caught, or its signal blocked, the process dies of it.
    EXPECT_EXIT(
        {
            signal(SIGINT, ignoreInterrupt);
            sigset_t interrupt;
            sigemptyset(&interrupt);
            sigaddset(&interrupt, SIGINT);
            sigprocmask(SIG_BLOCK, &interrupt, nullptr);
            endProcessInterrupted();
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST(ProcessEndDeathTest, EndWritesTheStatusAndTheErrorLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            writeStandardError("gleaner: error 53: file not found");
            endProcess(2);
        },
        ::testing::ExitedWithCode(2), "gleaner: error 53: file not found\n");
}

}  // namespace
}  // namespace gleaner
