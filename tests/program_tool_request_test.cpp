/*
 * Runs the built program with --help, -h or --version among its words and compares standard
 * output, standard error and the exit status. Alone, such a word gets its answer and status 0.
 * Beside another word, or when the answer cannot be written, the run ends with status 2 and one
 * error line.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "help/shell_guide.h"
#include "run/program_version.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

using testing::ProgramRun;
using testing::runGleaner;
using testing::shellQuoted;
using testing::TempDir;

TEST(ProgramToolRequestTest, HelpShowsTheBoxThenTheGuide) {
    TempDir dir;
    // A run without arguments gives the box that the help output must begin with, so the test
    // needs no copy of its text.
    const ProgramRun box = runGleaner({}, dir.path());
    ASSERT_EQ(box.exitStatus, 0);
    for (const char* word : {"--help", "-h"}) {
        SCOPED_TRACE(word);
        const ProgramRun run = runGleaner({word}, dir.path());
        EXPECT_EQ(run.out, box.out + std::string(shellGuide()));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
    }
}

TEST(ProgramToolRequestTest, VersionIsOneLineWithTheProjectsVersion) {
    TempDir dir;
    const ProgramRun run = runGleaner({"--version"}, dir.path());
    EXPECT_EQ(run.out, "gleaner " + std::string(programVersion) + "\n");
    EXPECT_EQ(programVersion, "1.0.0");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
}

// With another word beside them, the words are a DOS command again: a search list named after
// the word, which does not exist here.
TEST(ProgramToolRequestTest, BesideAnotherWordTheWordsKeepTheirDosMeaning) {
    TempDir dir;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help", "x"}, std::vector<std::string>{"--version", "x"}}) {
        SCOPED_TRACE(arguments.front());
        const ProgramRun run = runGleaner(arguments, dir.path());
        EXPECT_EQ(run.out.find("On a Linux shell"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(std::string(programVersion)), std::string::npos) << run.out;
        // substr(1) drops one dash only, so for --help the name reported as not found is -help.
        EXPECT_EQ(run.err, "gleaner: error 53: file not found: " + arguments.front().substr(1) + "\n");
        EXPECT_EQ(run.exitStatus, 2);
    }
}

// Answers that cannot be written are a failure, not a success.
TEST(ProgramToolRequestTest, AnswerThatCannotBeWrittenFailsWithALineOnStandardError) {
    // Writes to /dev/full fail with ENOSPC, which gives a full disk without filling one.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    TempDir dir;
    for (const char* word : {"--version", "--help"}) {
        SCOPED_TRACE(word);
        // exec puts the program in the shell's place, so a death by signal shows in WIFEXITED
        // instead of becoming an ordinary exit status of the shell.
        const std::string command = "exec " + shellQuoted(GLEANER_BINARY) + " " + word + " > /dev/full 2> " +
                                    shellQuoted((dir.path() / "err").string());
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(testing::readFileBytes(dir.path() / "err"), "gleaner: error 61: disk full: standard output\n");
    }
}

}  // namespace
}  // namespace gleaner
