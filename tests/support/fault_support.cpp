/*
 * Makes input files whose report is known byte for byte, checks that a report cut short is still a
 * clean start of the full one, and watches another process through Linux's /proc. needleBlock is
 * the common ground of the first two: writeLongFile puts its blocks in the file and reportSection
 * expects the same blocks as report lines. The process helpers let a test wait until a file is
 * open and then send a signal to one chosen thread.
 */
#include "support/fault_support.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "support/test_support.h"

namespace gleaner::testing {

namespace fs = std::filesystem;

namespace {

const std::string& rule = testing::ruleBytes;

// Whether the thread whose /proc directory this is blocks the signal.
bool blocks(const fs::path& thread, int signalNumber) {
    std::ifstream status(thread / "status");
    for (std::string line; std::getline(status, line);) {
        // The value is a hexadecimal mask in which signal n is bit n - 1: SIGTERM, 15, is bit 14,
        // or 4000. The tab after the colon is skipped by stoull.
        if (line.starts_with("SigBlk:"))
            return ((std::stoull(line.substr(7), nullptr, 16) >> (signalNumber - 1)) & 1U) != 0;
    }
    return false;
}

}  // namespace

bool processEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string number;
    std::string name;
    std::string state;
    // Once a process has been waited for, its stat file cannot be opened, so the first read
    // already fails.
    if (!(stat >> number >> name >> state)) return true;
    return state == "Z";
}

std::string needleBlock(std::size_t n) {
    std::string block = "needle in block " + std::to_string(n) + " ";
    // Block 0 has 18 characters of text and gets 52 dots. Even the longest 64-bit number leaves
    // the text well under 70, so nothing is cut off.
    block.resize(blockBytes, '.');
    return block;
}

void writeLongFile(const fs::path& path, std::size_t blocks, std::uintmax_t totalBytes) {
    std::string bytes;
    for (std::size_t n = 0; n < blocks; ++n) bytes += needleBlock(n);
    // The stream is a temporary: it is closed, with its bytes written out, at the end of this
    // statement, before the file is resized.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The size only ever grows, so the blocks stay whole; the default total of 0 leaves the file
    // as written.
    if (totalBytes > bytes.size()) fs::resize_file(path, totalBytes);
}

std::string reportSection(const std::string& shownName, std::size_t blocks) {
    std::string section = rule + "\r\nFILE: " + shownName + "\r\nSEARCHING FOR ** NEEDLE **\r\n \r\n";
    // Each matched block adds one line of 76 bytes: 4 in front, 70 of the block and 2 for the line
    // end.
    for (std::size_t n = 0; n < blocks; ++n) section += "--  " + needleBlock(n) + "\r\n";
    return section;
}

::testing::AssertionResult wholeLines(const std::string& text) {
    if (!text.empty() && !text.ends_with("\r\n")) return ::testing::AssertionFailure() << "ends inside a line";
    // In "a\n\r\n" the end is in order, but the LF at byte 1 follows no CR and is reported. An
    // empty text passes.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool strayReturn = text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
        const bool strayFeed = text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
        if (strayReturn || strayFeed) return ::testing::AssertionFailure() << "a broken line end at byte " << i;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult wholeLinesOf(const std::string& report, const std::string& full) {
    if (!report.starts_with(earlierReport)) return ::testing::AssertionFailure() << "the earlier report is lost";
    const std::string added = report.substr(earlierReport.size());
    if (!full.starts_with(added)) return ::testing::AssertionFailure() << "the report is not a start of the full one";
    // The test above would also accept half a line, as that too is a start of the full report;
    // this one demands that the cut falls at a line end.
    return wholeLines(added);
}

bool holdsOpen(pid_t pid, const fs::path& file) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        // A descriptor closed during the walk gives an empty path, which matches no file, instead
        // of an exception.
        if (fs::read_symlink(entry.path(), ignored) == file) return true;
    }
    return false;
}

bool signalWorkerThread(pid_t pid, int signalNumber) {
    const fs::path process = "/proc/" + std::to_string(pid);
    std::error_code ignored;
    // A thread on a table of its own has no standard output, or another file in its place.
    const fs::path output = fs::read_symlink(process / "fd" / "1", ignored);
    std::optional<pid_t> chosen;
    for (const auto& entry : fs::directory_iterator(process / "task", ignored)) {
        const pid_t thread = static_cast<pid_t>(std::stoi(entry.path().filename().string()));
        // A worker takes the signals of faults; a thread of a sanitizer's runtime blocks them.
        if (thread == pid || blocks(entry.path(), signalNumber)) continue;
        const bool ownTable = fs::read_symlink(entry.path() / "fd" / "1", ignored) != output;
        // The first fitting thread is kept as a fallback, and a later one with its own table
        // replaces it and ends the search.
        if (!chosen || ownTable) chosen = thread;
        if (ownTable) break;
    }
    // tgkill reaches exactly this thread, whereas a signal sent to the process could be taken by
    // any thread that does not block it.
    return chosen && syscall(SYS_tgkill, pid, *chosen, signalNumber) == 0;
}

bool waitUntilOpen(pid_t pid, const fs::path& file) {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!holdsOpen(pid, file)) {
        // The process is checked on each round so that a program that ends early does not cost the
        // full minute.
        if (std::chrono::steady_clock::now() > until || processEnded(pid)) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace gleaner::testing
