// A scan in pieces that ends before its last piece (the file shrank, a key was waited for, the
// run ended) lets go of the file on the thread that opened it, with pieces still being read.

#include "scan/parallel_pieces.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <latch>
#include <memory>
#include <string>

#include "platform/dos/descriptor_table.h"
#include "support/test_support.h"

namespace gleaner::testing {
namespace {

TEST(ParallelPiecesTest, PiecesLeftInFlightLetGoOfTheFileWhereItWasOpened) {
    TempDir dir;
    const std::size_t piece = ParallelPieces::workerPieceSize;
    const std::string path = dir.write("big.txt", std::string(16 * piece, 'x')).string();
    ScanWorkers workers(3);
    // Every worker first moves to a descriptor table of its own, as those of a walk do, where
    // the system allows it.
    std::latch allThere(static_cast<std::ptrdiff_t>(workers.size()));
    workers.post(
        [&allThere] {
            useOwnDescriptorTable();
            allThere.arrive_and_wait();
        },
        workers.size());
    allThere.wait();

    for (int round = 0; round < 20; ++round) {
        const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        {
            const OffsetFile file(descriptor, path, FileIdentity{});
            ParallelPieces pieces(workers, file, "ZEBRA", 0, 16 * piece, piece);
            ASSERT_TRUE(pieces.next());
        }
        errno = 0;
        EXPECT_EQ(fcntl(descriptor, F_GETFD), -1) << "round " << round << ": the descriptor is still open";
        EXPECT_EQ(errno, EBADF);
    }
}

}  // namespace
}  // namespace gleaner::testing
