// A worker thread on a descriptor table of its own: it still reads the files the process has
// open, what it opens itself it reads, and it holds none of the process's descriptors but
// standard error, nor takes one of them.

#include "platform/dos/descriptor_table.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dos/offset_file.h"
#include "support/test_support.h"

namespace gleaner::testing {
namespace {

std::string readWhole(const OffsetFile& file) {
    std::string bytes(64, '\0');
    bytes.resize(file.readAt(bytes.data(), bytes.size(), 0));
    return bytes;
}

// The file a descriptor is open on, as device and inode.
std::pair<dev_t, ino_t> fileOf(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) return {0, 0};
    return {status.st_dev, status.st_ino};
}

// The descriptors open in the process's table.
std::size_t processDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

struct SeenOnThread {
    bool moved = false;
    std::pair<dev_t, ino_t> standardError;
    std::string processFile;
    std::string ownFile;
};

TEST(DescriptorTableTest, AThreadOnItsOwnTableReadsTheProcesssFilesAndHoldsOnlyStandardError) {
    TempDir dir;
    const std::shared_ptr<OffsetFile> processFile =
        OffsetFile::openRegular(dir.write("process.txt", "opened first").string());
    ASSERT_TRUE(processFile);
    const std::string ownPath = dir.write("own.txt", "opened on the thread").string();
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);

    const std::size_t before = processDescriptors();
    std::promise<SeenOnThread> seen;
    std::atomic<bool> looked{false};
    std::thread worker([&] {
        SeenOnThread here;
        here.moved = useOwnDescriptorTable() && onOwnDescriptorTable();
        if (here.moved) {
            here.processFile = readWhole(*processFile);
            here.standardError = fileOf(STDERR_FILENO);
            if (const std::shared_ptr<OffsetFile> own = OffsetFile::openRegular(ownPath)) {
                here.ownFile = readWhole(*own);
            }
        }
        seen.set_value(here);
        // The thread, and its table with it, lasts until the main thread has looked at the pipe.
        while (!looked) std::this_thread::yield();
    });
    const SeenOnThread onThread = seen.get_future().get();
    // Nor did the move take one of the process's: its table holds what it held before.
    const std::size_t whileMoved = processDescriptors();
    // Had the moved thread kept its copy of the pipe's writing end, closing this one would
    // leave the reader waiting.
    close(pipeEnds[1]);
    pollfd end{pipeEnds[0], POLLIN, 0};
    char byte = 0;
    const ssize_t got = poll(&end, 1, 2000) == 1 ? read(pipeEnds[0], &byte, 1) : -1;
    looked = true;
    worker.join();
    close(pipeEnds[0]);

    if (!onThread.moved) GTEST_SKIP() << "this system keeps every thread on the process's table";
    EXPECT_EQ(onThread.processFile, "opened first");
    EXPECT_EQ(onThread.ownFile, "opened on the thread");
    EXPECT_EQ(got, 0) << "the reader saw no end of the pipe";
    EXPECT_EQ(onThread.standardError, fileOf(STDERR_FILENO));
    EXPECT_EQ(whileMoved, before);
    EXPECT_FALSE(onOwnDescriptorTable());
    EXPECT_EQ(readWhole(*processFile), "opened first");
}

// A thread on its own table opens a scope's files relative to their directory, held for the
// scope: each directory of the scope is its own, a later scope opens the directory anew (one
// replaced since is the new one), and what is no regular file is still refused.
TEST(DescriptorTableTest, OpensOfAScopeOnItsOwnTableGoThroughTheDirectoryItHolds) {
    TempDir dir;
    const std::string first = dir.write("D/A.TXT", "first").string();
    const std::string other = dir.write("E/A.TXT", "other").string();
    dir.makeDirectory("F");
    ASSERT_EQ(mkfifo((dir.path() / "F/PIPE").c_str(), 0600), 0);
    std::promise<std::vector<std::string>> seen;
    std::thread worker([&] {
        std::vector<std::string> here;
        const auto read = [&](const std::string& path, std::uint64_t scope) {
            const std::shared_ptr<OffsetFile> file = OffsetFile::openRegular(path, false, scope);
            here.push_back(file ? readWhole(*file) : "(none)");
        };
        if (useOwnDescriptorTable()) {
            read(first, OffsetFile::newDirectoryScope());
            std::filesystem::rename(dir.path() / "D", dir.path() / "OLD");
            dir.write("D/A.TXT", "replaced");
            const std::uint64_t scope = OffsetFile::newDirectoryScope();
            read(first, scope);
            read(other, scope);
            read((dir.path() / "F/PIPE").string(), scope);
        }
        seen.set_value(here);
    });
    const std::vector<std::string> onThread = seen.get_future().get();
    worker.join();
    if (onThread.empty()) GTEST_SKIP() << "this system keeps every thread on the process's table";
    EXPECT_EQ(onThread, (std::vector<std::string>{"first", "replaced", "other", "(none)"}));
}

}  // namespace
}  // namespace gleaner::testing
