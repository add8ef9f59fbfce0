// Standard output in chunks: the bytes are those of a line-by-line run, the writes few, and
// every line shown reaches the output before the run waits and however it ends.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/fault_support.h"
#include "support/held_read.h"
#include "support/started_program.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

using testing::readFileBytes;
using testing::runGleaner;
using testing::StartedProgram;
using testing::TempDir;
using testing::writeLongFile;

constexpr std::size_t denseBlocks = 3000;

class ChunkedOutputTest : public ::testing::Test {
protected:
    void SetUp() override { writeLongFile(dir_.path() / "BIG.TXT", denseBlocks); }

    TempDir dir_;
};

// To a pipe, a few writes of many lines each, holding the bytes of a run on one thread.
TEST_F(ChunkedOutputTest, APipeGetsTheSameBytesInFewWrites) {
    const testing::ProgramRun oneThread = runGleaner({"BIG.TXT", "needle"}, dir_.path(), {{"GLEANER_THREADS", "1"}});
    ASSERT_EQ(oneThread.exitStatus, 0);
    const std::string counted = (dir_.path() / "WRITES").string();
    const testing::ProgramRun run = runGleaner({"BIG.TXT", "needle"}, dir_.path(),
                                               {{"LD_PRELOAD", GLEANER_COUNTED_WRITES},
                                                {"GLEANER_COUNTED_WRITES_TO", counted},
                                                {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, oneThread.out);
    const long writes = std::stol(readFileBytes(counted));
    const auto lines = static_cast<long>(testing::linesOf(run.out).size());
    ASSERT_GT(lines, static_cast<long>(denseBlocks));
    EXPECT_GE(writes, static_cast<long>(run.out.size() / 65536));
    EXPECT_LT(writes * 20, lines) << writes << " writes for " << lines << " lines";
}

// A stream that has not yet given anything: the lines shown before the wait are out meanwhile.
TEST_F(ChunkedOutputTest, LinesShownBeforeAStreamsWaitAreOutWhileItWaits) {
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    StartedProgram program({GLEANER_BINARY, R"(C:\DEV\STDIN "needle")"}, dir_.path(),
                           {.user = {}, .output = {}, .threads = nullptr, .input = input[0]});
    close(input[0]);
    EXPECT_TRUE(program.waitForOutput("SEARCHING FOR"));
    const std::string block = testing::needleBlock(0);
    EXPECT_EQ(write(input[1], block.data(), block.size()), static_cast<ssize_t>(block.size()));
    close(input[1]);
    EXPECT_EQ(program.finish(), 0);
    EXPECT_NE(program.out().find("--  " + block + "\n"), std::string::npos) << program.out();
}

// A signal that ends the run while lines wait for their chunk, and a stop by the break key:
// standard output holds every line shown, as the run that was let go on shows them.
TEST_F(ChunkedOutputTest, ASignalLeavesEveryShownLineInTheOutput) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a signal does not reach a main thread held in the preloaded library";
#endif
    constexpr std::uint64_t mainThreadPiece = 262144;
    const std::uint64_t pastMatches = denseBlocks * testing::blockBytes + 2 * mainThreadPiece;
    writeLongFile(dir_.path() / "BIG.TXT", denseBlocks, pastMatches + mainThreadPiece);
    const std::string command = R"(BIG.TXT "needle" /REPORT.TXT)";
    const testing::ProgramRun whole = runGleaner({command}, dir_.path(), {{"GLEANER_THREADS", "1"}});
    ASSERT_EQ(whole.exitStatus, 0);
    const testing::HeldRead held("BIG.TXT", pastMatches);
    const struct {
        const char* label;
        std::vector<int> signals;
        int status;
    } cases[] = {
        {"SIGTERM", {SIGTERM}, 128 + SIGTERM},
        {"SIGHUP", {SIGHUP}, 128 + SIGHUP},
        {"two SIGINTs", {SIGINT, SIGINT}, 128 + SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        held.holdAgain();
        int output[2];
        ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
        StartedProgram program(held.around({GLEANER_BINARY, command}), dir_.path(),
                               {.user = {}, .output = output[1], .threads = "1", .input = {}});
        close(output[1]);
        std::string shown;
        // Read as it comes, so that nothing waits for room.
        std::thread reader([&] {
            char piece[65536];
            for (ssize_t got = 0; (got = read(output[0], piece, sizeof piece)) > 0;) {
                shown.append(piece, static_cast<std::size_t>(got));
            }
        });
        ASSERT_TRUE(held.waitUntilHeld(program.pid()));
        for (const int signalNumber : c.signals) {
            program.send(signalNumber);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (c.signals.front() == SIGINT) held.letGo();
        EXPECT_EQ(program.finish(), c.status);
        reader.join();
        close(output[0]);
        EXPECT_EQ(shown, whole.out);
    }
}

}  // namespace
}  // namespace gleaner
