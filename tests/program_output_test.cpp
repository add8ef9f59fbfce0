// Where the program's output goes when standard output, input or error is not what a terminal
// session gives: closed, full, or slow to take output.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/fault_support.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

namespace fs = std::filesystem;
using testing::earlierReport;
using testing::needleBlock;
using testing::readFileBytes;
using testing::runGleaner;
using testing::shellQuoted;
using testing::TempDir;

// Runs the program on commandText through sh in directory, with redirections applied to it,
// and answers its exit status (128 + the signal that ended it).
int runThroughShell(const fs::path& directory, const std::string& commandText, const std::string& redirections) {
    const std::string command = "cd " + shellQuoted(directory.string()) + " && exec " + shellQuoted(GLEANER_BINARY) +
                                " " + shellQuoted(commandText) + " " + redirections;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
        EXPECT_EQ(runThroughShell(dir.path(), command, closing), 2);
        EXPECT_EQ(readFileBytes(dir.path() / "REPORT.TXT"), expected);
    }
}

}  // namespace
}  // namespace gleaner
