#include "platform/process/pending_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos_services.h"
#include "platform/process/process_signals.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

// A run stuck while it holds the report file's lock must not keep a signal that ends this
// process waiting: after a short wait the lines are written all the same, at the file's end.
TEST(PendingOutputTest, ASignalWritesTheLinesWhenAnotherHolderKeepsTheLock) {
    const testing::TempDir dir;
    const auto path = dir.write("REPORT.TXT", "OLD\r\n");
    const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int report = open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_GE(report, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const std::string_view lines = "LINE 1\r\nLINE 2\r\n";
    PendingOutput pending;
    pending.watch(report, lines);
    pending.writeOut();
    pending.forgetDescriptor(report);
    close(report);
    close(holder);
    EXPECT_EQ(testing::readFileBytes(path), "OLD\r\nLINE 1\r\nLINE 2\r\n");
}

// Lines that a handler wrote (at Ctrl+Z, say) before the main thread writes the rest are in the
// file once, and lines the main thread wrote are not written again by a later handler.
TEST(PendingOutputTest, EveryLineIsWrittenOnceWhoeverWritesIt) {
    const testing::TempDir dir;
    const auto path = dir.write("REPORT.TXT", "OLD\r\n");
    DosServices dos;
    const FileNumber report = dos.openExisting(testing::dosName(path), FileAccess::readWrite);
    std::string lines;
    lines.reserve(64);  // the bytes stay in place as lines are added
    std::vector<std::uint32_t> ends;
    const auto add = [&](std::string_view line) {
        lines.append(line);
        ends.push_back(static_cast<std::uint32_t>(lines.size()));
        dos.files().noteEndedLines(report, lines, 0);
    };
    add("A\r\n");
    ProcessSignals::pendingOutput().writeOut();
    add("B\r\n");
    add("C\r\n");
    dos.files().writeEndedLines(report, lines, ends);
    ProcessSignals::pendingOutput().writeOut();
    dos.files().closeWrittenFile(report);
    EXPECT_EQ(testing::readFileBytes(path), "OLD\r\nA\r\nB\r\nC\r\n");
}

}  // namespace
}  // namespace gleaner
