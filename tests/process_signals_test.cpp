/*
 * Checks how a process that has called ProcessSignals::install ends, or goes on, when signals
 * reach it, by running the calls in a child and judging its wait status. The first test walks a
 * table of scenarios, each a body for the child and a predicate on how it ended. The other two put
 * lines under watch for a report file, let a signal kill the child and have the parent read the
 * file back. Order matters in the children: a disposition meant as inherited is set before
 * install, and the watch is in place before the signal is raised.
 */
#include "platform/process/process_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/descriptor_table.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

void ignore(int signalNumber) { signal(signalNumber, SIG_IGN); }

// Changes the mask of the calling thread, which threads created later inherit.
void block(int signalNumber) {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, signalNumber);
    sigprocmask(SIG_BLOCK, &held, nullptr);
}

// Each case runs in a process of its own: the handlers are installed as at the program's start.
TEST(ProcessSignalsDeathTest, HowEachSignalEndsOrSparesTheProcess) {
    // This style runs the test binary anew for each child, which passes over the earlier cases to
    // its own; a caught signal's handler does not survive that exec.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* label;
        std::function<void()> run;
        // Gets the raw wait status, so it can tell a death by signal from an exit code.
        std::function<bool(int)> ended;
    };
    const std::vector<Case> cases{
        {"Ctrl+C with the break key not taken ends the process as its default would",
         [] {
             ProcessSignals::install();
             raise(SIGINT);
         },
         ::testing::KilledBySignal(SIGINT)},
        {"Ctrl+C with the break key taken only asks for a break, then a stop",
         [] {
             ProcessSignals::install();
             ProcessSignals::takeBreakKey();
             raise(SIGINT);
             // raise returns only after the handler has run, so the flags are settled here. The
             // first SIGINT must set the break alone, the second the stop; codes 1 and 2 tell
             // which step failed.
             if (!ProcessSignals::breakRequested() || ProcessSignals::stopRequested()) std::_Exit(1);
             raise(SIGINT);
             if (!ProcessSignals::stopRequested()) std::_Exit(2);
             ProcessSignals::giveBreakKeyBack();
             raise(SIGINT);
         },
         ::testing::KilledBySignal(SIGINT)},
        {"a SIGINT ignored at the start (a background job) stays ignored",
         [] {
             ignore(SIGINT);
             ProcessSignals::install();
             ProcessSignals::takeBreakKey();
             raise(SIGINT);
             std::_Exit(ProcessSignals::breakRequested() ? 1 : 0);
         },
         ::testing::ExitedWithCode(0)},
        {"a SIGTERM ignored at the start stays ignored",
         [] {
             ignore(SIGTERM);
             ProcessSignals::install();
             raise(SIGTERM);
             std::_Exit(0);
         },
         ::testing::ExitedWithCode(0)},
        {"a reader gone away ends the process, even where SIGPIPE came ignored and blocked",
         [] {
             // With SIGPIPE ignored, a write to a pipe without readers merely fails with EPIPE;
             // blocked, the signal would stay pending. The case passes only if both are overcome.
             ignore(SIGPIPE);
             block(SIGPIPE);
             ProcessSignals::install();
             ProcessSignals::endOnBrokenPipe();
             int ends[2];
             if (pipe(ends) != 0) std::_Exit(1);
             // Closes the sole read end, so the write below meets a broken pipe; exit 2 means that
             // the write returned.
             close(ends[0]);
             if (write(ends[1], "x", 1) < 0) std::_Exit(2);
         },
         ::testing::KilledBySignal(SIGPIPE)},
        {"a write over the file-size limit does not end the process",
         [] {
             ProcessSignals::install();
             // The default action of SIGXFSZ ends the process, so reaching the exit below shows
             // that install changed it.
             raise(SIGXFSZ);
             std::_Exit(0);
         },
         ::testing::ExitedWithCode(0)},
        {"the end as the break key's signal overrides any handling and blocking",
         [] {
             ignore(SIGINT);
             block(SIGINT);
             ProcessSignals::install();
             ProcessSignals::endAsSignal(SIGINT);
         },
         ::testing::KilledBySignal(SIGINT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A body that returns ends with 99, which no predicate in the table accepts.
        EXPECT_EXIT(
            {
                c.run();
                std::_Exit(99);
            },
            c.ended, "");
    }
}

// A signal that ends the process, a crash signal too, first writes the lines watched for the
// report file, whole and at its end.
TEST(ProcessSignalsDeathTest, EndingAndCrashSignalsWriteTheWatchedLinesFirst) {
    // Forked, so that the process ended writes to the file this one reads.
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(signalNumber);
        const testing::TempDir dir;
        const auto path = dir.write("REPORT.TXT", "OLD\r\n");
        EXPECT_EXIT(
            {
                ProcessSignals::install();
                const int report = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                static const std::string lines = "LINE 1\r\nLINE 2\r\n";
                ProcessSignals::pendingOutput().watch(report, lines);
                raise(signalNumber);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(signalNumber), "");
        // The exact match also rules out lines written twice or over the old ones.
        EXPECT_EQ(testing::readFileBytes(path), "OLD\r\nLINE 1\r\nLINE 2\r\n");
    }
}

// A crash on a thread on a descriptor table of its own, where the report's descriptor means
// nothing: the main thread writes the lines and the crash's signal ends the process. A main
// thread that holds the signal off leaves the thread to end the process without them.
TEST(ProcessSignalsDeathTest, ACrashOnAnotherThreadIsEndedByTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const bool mainHoldsTheSignal : {false, true}) {
        SCOPED_TRACE(mainHoldsTheSignal ? "held off by the main thread" : "taken by the main thread");
        const testing::TempDir dir;
        const auto path = dir.write("REPORT.TXT", "OLD\r\n");
        EXPECT_EXIT(
            {
                ProcessSignals::install();
                const int report = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                static const std::string lines = "LINE 1\r\n";
                ProcessSignals::pendingOutput().watch(report, lines);
                if (mainHoldsTheSignal) block(SIGSEGV);
                std::thread crashing([] {
                    sigset_t crash;
                    sigemptyset(&crash);
                    sigaddset(&crash, SIGSEGV);
                    // The thread starts with the main thread's mask, where SIGSEGV may be blocked;
                    // unblocked here, the raise below, which targets the calling thread, is
                    // delivered at once in both rounds.
                    pthread_sigmask(SIG_UNBLOCK, &crash, nullptr);
                    useOwnDescriptorTable();
                    raise(SIGSEGV);
                });
                crashing.join();
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGSEGV), "");
        EXPECT_EQ(testing::readFileBytes(path), mainHoldsTheSignal ? "OLD\r\n" : "OLD\r\nLINE 1\r\n");
    }
}

}  // namespace
}  // namespace gleaner
