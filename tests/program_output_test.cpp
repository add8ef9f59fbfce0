// Where the program's output goes when standard output, input or error is not what a terminal
// session gives: closed, full, or slow to take output.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/fault_support.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

namespace fs = std::filesystem;
using testing::earlierReport;
using testing::needleBlock;
using testing::readFileBytes;
using testing::reportSection;
using testing::runGleaner;
using testing::shellQuoted;
using testing::TempDir;
using testing::wholeLinesOf;
using testing::writeLongFile;

// Runs the program on commandText through sh in directory, after the shell commands of prelude
// and with redirections applied to it; answers its exit status (128 + the signal that ended it).
int runThroughShell(const fs::path& directory, const std::string& prelude, const std::string& commandText,
                    const std::string& redirections) {
    const std::string command = "cd " + shellQuoted(directory.string()) + " && " + prelude + " exec " +
                                shellQuoted(GLEANER_BINARY) + " " + shellQuoted(commandText) + " " + redirections;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// How many whole lines of text start with prefix.
std::size_t wholeLinesStartingWith(const std::string& text, const std::string& prefix) {
    std::size_t count = 0;
    for (std::size_t start = 0, end = 0; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        if (text.compare(start, prefix.size(), prefix) == 0) ++count;
    }
    return count;
}

// A closed standard file must not be taken by a file the run opens: the screen, a search
// list's messages and the failure line would land in the report file.
TEST(ProgramOutputTest, AClosedStandardFileLeavesTheReportAsANormalRunWritesIt) {
    TempDir dir;
    dir.write("A.TXT", needleBlock(0));
    dir.write("B1.TXT", needleBlock(1));
    // A scanned file, a missing one (a screen message) and a refused name (a standard-error line).
    dir.write("LIST.LST", "A.TXT\r\nNOPE.TXT\r\nB?.TXT\r\n");
    const std::string command = R"(-LIST.LST "needle" /REPORT.TXT)";
    dir.write("REPORT.TXT", earlierReport);
    const testing::ProgramRun normal = runGleaner({command}, dir.path());
    ASSERT_EQ(normal.exitStatus, 2);
    ASSERT_EQ(normal.err, "gleaner: error 64: bad file name: B?.TXT\n");
    const std::string expected = readFileBytes(dir.path() / "REPORT.TXT");
    for (const char* closing : {"<&-", ">&-", "2>&-"}) {
        SCOPED_TRACE(closing);
        dir.write("REPORT.TXT", earlierReport);
        EXPECT_EQ(runThroughShell(dir.path(), "", command, closing), 2);
        EXPECT_EQ(readFileBytes(dir.path() / "REPORT.TXT"), expected);
    }
}

// Standard output that takes no more (a full disk, the file-size limit) fails the run: it ends
// at once, the report keeps every line ended so far, and standard error says why.
TEST(ProgramOutputTest, StandardOutputThatCannotTakeTheScreenFailsTheRun) {
    constexpr std::size_t blocks = 3000;
    TempDir dir;
    writeLongFile(dir.path() / "BIG.TXT", blocks);
    const std::string full = reportSection("BIG.TXT", blocks);
    const std::string command = R"(BIG.TXT "needle" /REPORT.TXT)";
    // The screen's file already near the limit, so that the report, which starts small, keeps room.
    const std::string screenBefore(65536, '#');
    struct Case {
        const char* label;
        std::string prelude;
        std::string output;
    };
    const std::vector<Case> cases{
        {"a full device", "", "> /dev/full"},
        {"the file-size limit", "trap '' XFSZ; ulimit -f 192;", ">> SCREEN.OUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dir.write("REPORT.TXT", earlierReport);
        dir.write("SCREEN.OUT", screenBefore);
        EXPECT_EQ(runThroughShell(dir.path(), c.prelude, command, c.output + " 2> ERR.TXT"), 2);
        EXPECT_EQ(readFileBytes(dir.path() / "ERR.TXT"), "gleaner: error 61: disk full: standard output\n");
        const std::string report = readFileBytes(dir.path() / "REPORT.TXT");
        EXPECT_TRUE(wholeLinesOf(report, full));
        EXPECT_LT(report.size(), earlierReport.size() + full.size()) << "the run went on";
        const std::string shown = readFileBytes(dir.path() / "SCREEN.OUT").substr(screenBefore.size());
        EXPECT_GE(wholeLinesStartingWith(report, "--  "), wholeLinesStartingWith(shown, "--  "));
    }
}

// A non-blocking standard output (shared with a reader that set it so) whose reader lags: every
// line arrives, however long the reader takes.
TEST(ProgramOutputTest, ANonBlockingOutputWithASlowReaderGetsEveryLine) {
    TempDir dir;
    writeLongFile(dir.path() / "BIG.TXT", 3000);
    const testing::ProgramRun normal = runGleaner({"BIG.TXT", "needle"}, dir.path());
    ASSERT_EQ(normal.exitStatus, 0);

    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
    ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(ends[1], 1);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        execl(GLEANER_BINARY, GLEANER_BINARY, "BIG.TXT", "needle", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    std::string out;
    char buffer[1024];
    for (ssize_t got = 0; (got = read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) out.append(buffer, static_cast<std::size_t>(got));
        if (got < 0 && errno != EINTR) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(out, normal.out);
}

// A close of the report file that tells of a lost write fails the run, as its cause says.
TEST(ProgramOutputTest, AReportFileWhoseCloseFailsFailsTheRun) {
    TempDir dir;
    dir.write("A.TXT", needleBlock(0));
    struct Case {
        int error;
        std::string err;
    };
    const std::vector<Case> cases{
        {ENOSPC, "gleaner: error 61: disk full: REPORT.TXT\n"},
        {EIO, "gleaner: error 75: path or file access error: REPORT.TXT\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        dir.write("REPORT.TXT", earlierReport);
        const testing::ProgramRun run = runGleaner({"A.TXT", "needle", "/REPORT.TXT"}, dir.path(),
                                                   {{"LD_PRELOAD", GLEANER_FAILING_CLOSE},
                                                    {"GLEANER_FAILING_CLOSE", "REPORT.TXT"},
                                                    {"GLEANER_FAILING_CLOSE_ERRNO", std::to_string(c.error)},
                                                    // The sanitizers' runtime then comes second among the libraries.
                                                    {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(readFileBytes(dir.path() / "REPORT.TXT"), earlierReport + reportSection("A.TXT", 1));
    }
}

}  // namespace
}  // namespace gleaner
