#include "platform/process/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace gleaner {
namespace {

// Every byte goes out, over as many writes as the pipe needs; a non-blocking pipe stops it at
// the room it had, and says so; a failing write says why.
TEST(WriteAllTest, WritesEveryByteOrTellsWhereAndWhyItStopped) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const int room = fcntl(ends[1], F_GETPIPE_SZ);
    ASSERT_GT(room, 0);

    const std::string some(1000, 's');
    const WriteOutcome fitting = writeAll(ends[1], some);
    EXPECT_EQ(fitting.written, some.size());
    EXPECT_EQ(fitting.error, 0);

    const std::string more(static_cast<std::size_t>(room), 'm');
    const WriteOutcome full = writeAll(ends[1], more);
    EXPECT_GT(full.written, 0u);
    EXPECT_LT(full.written, more.size());
    EXPECT_EQ(full.error, EAGAIN);

    std::string read(static_cast<std::size_t>(room) + 1, '\0');
    EXPECT_EQ(static_cast<std::size_t>(::read(ends[0], read.data(), read.size())), some.size() + full.written);
    close(ends[0]);
    close(ends[1]);

    const WriteOutcome closed = writeAll(ends[1], some);
    EXPECT_EQ(closed.written, 0u);
    EXPECT_EQ(closed.error, EBADF);
}

}  // namespace
}  // namespace gleaner
