#include "platform/pending_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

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

}  // namespace
}  // namespace gleaner
