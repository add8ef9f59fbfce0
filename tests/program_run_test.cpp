/*
 * Runs the built program as a child process and pins down what a caller can observe: standard
 * output, standard error and exit status. A run ends in one of three ways here: the help box or a
 * search gives status 0 and an empty standard error, a refusal gives status 2 with a message on
 * both streams, and a silent failure gives status 2 with a message on standard error alone. The
 * runs start in a temporary directory that begins with a single text file, so the missing names in
 * the tables depend on nothing else being put there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace gleaner {
namespace {

using testing::linesOf;
using testing::repeated;

using testing::ProgramRun;
using testing::runGleaner;
using testing::TempDir;

const std::string noPhraseLines =
    "YOU MUST ENTER A TEXT PHRASE FOR THE PROGRAM TO SEARCH FOR AND/OR\n"
    "THE PHRASE MUST BE IN QUOTATION MARKS.\n";

class ProgramRunTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so files one test adds, such as log
    // or list.dat, are not seen by the next.
    void SetUp() override { dir_.write("notes.txt", "a line that says hello\r\n"); }
    TempDir dir_;
};

TEST_F(ProgramRunTest, NoArgumentsShowTheBox) {
    // One argument of blanks must act like no arguments at all.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"   "}}) {
        const ProgramRun run = runGleaner(arguments, dir_.path());
        const std::vector<std::string> lines = linesOf(run.out);
        ASSERT_EQ(lines.size(), 23u) << run.out;
        EXPECT_EQ(lines.front(), "┌" + repeated("─", 69) + "┐");
        EXPECT_EQ(lines.back(), "└" + repeated("─", 69) + "┘");
        const std::string edge = "│";
        for (std::size_t i = 1; i < 22; ++i) {
            SCOPED_TRACE(lines[i]);
            EXPECT_EQ(lines[i].substr(0, edge.size()), edge);
            EXPECT_EQ(lines[i].substr(lines[i].size() - edge.size()), edge);
            // 69 single-byte characters between the two three-byte edges.
            EXPECT_EQ(lines[i].size(), 69 + 2 * edge.size());
        }
        // The title row fills the box exactly: 29 blanks, 11 characters and 29 blanks make 69.
        EXPECT_EQ(lines[2], edge + std::string(29, ' ').append("GLEANER.EXE").append(29, ' ').append(edge));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
    }
}

// Standard output is a pipe here: what the screen says reaches standard error too.
TEST_F(ProgramRunTest, RefusalsShowTheirLinesAndTellStandardErrorAndExitWithTwo) {
    struct RefusalCase {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
    };
    // Standard output shows the file name in capitals, while standard error keeps it as typed. The
    // slash case appears twice because split arguments and one whole command line must be parsed
    // alike.
    const std::vector<RefusalCase> cases{
        {{"nosuch.txt"},
         "NOSUCH.TXT DOES NOT EXIST OR IS NOT A FILE\n",
         "gleaner: nosuch.txt does not exist or is not a file\n"},
        {{"nosuch.txt", "hello"},
         "NOSUCH.TXT DOES NOT EXIST OR IS NOT A FILE\n",
         "gleaner: nosuch.txt does not exist or is not a file\n"},
        {{"notes.txt"}, noPhraseLines, "gleaner: no phrase in double quotes\n"},
        {{"notes.txt", "hello", "/a/b/c"}, "TOO MANY /'S (TWO MAXIMUM)\n", "gleaner: too many slashes (two at most)\n"},
        {{R"(notes.txt "hello" /a/b/c)"}, "TOO MANY /'S (TWO MAXIMUM)\n", "gleaner: too many slashes (two at most)\n"},
        {{"notes.txt", "hello", R"(/nodir\out.txt)"},
         "PATH NOT FOUND - PLEASE CHECK\n",
         "gleaner: error 76: path not found: nodir\\out.txt\n"},
        {{R"(sub\x.txt)", "hello"},
         "PATH NOT FOUND - PLEASE CHECK\n",
         "gleaner: error 76: path not found: sub\\x.txt\n"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.out);
        const ProgramRun run = runGleaner(c.arguments, dir_.path());
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exitStatus, 2);
    }
}

// "> log 2>&1": the screen's message is in the file once, with no second telling of it.
TEST_F(ProgramRunTest, ARefusalIsToldOnceWhenStandardErrorIsStandardOutputsFile) {
    // The shell receives the program as $0 and the directory as $1, so neither path needs quoting.
    // The echo is outside the redirection, so the status comes back here and stays out of log.
    const std::string status = testing::commandOutput(
        {"/bin/sh", "-c", R"(cd "$1" && "$0" nosuch.txt hello > log 2>&1; echo $?)", GLEANER_BINARY, dir_.path()});
    EXPECT_EQ(status, "2\n");
    EXPECT_EQ(testing::readFileBytes(dir_.path() / "log"), "NOSUCH.TXT DOES NOT EXIST OR IS NOT A FILE\n");
}

TEST_F(ProgramRunTest, SilentFailuresLeaveTheScreenEmptyAndSayWhyOnStandardError) {
    struct FailureCase {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::vector<FailureCase> cases{
        {{"note?.txt", "hello"}, "gleaner: error 64: bad file name"},
        {{"notes.txt", "hello", R"(/\dev\null)"}, "gleaner: error 54: bad file mode"},
        {{R"(notes.txt "hello)"}, "gleaner: error 5: invalid argument\n"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.err);
        const ProgramRun run = runGleaner(c.arguments, dir_.path());
        EXPECT_EQ(run.out, "");
        // Only the start is compared, since the first two expected texts stop before the line's
        // end; the next check still holds the message to one line.
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(linesOf(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.exitStatus, 2);
    }
}

TEST_F(ProgramRunTest, SearchesEndWithZeroFoundOrNot) {
    dir_.write("list.dat", "notes.txt\n\n");
    // A phrase that is not found still counts as a completed search, so the second run expects 0
    // too.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"notes.txt", "hello"}, std::vector<std::string>{"notes.txt", "nowhere"},
          std::vector<std::string>{"-list.dat", "hello"}}) {
        SCOPED_TRACE(arguments.front());
        const ProgramRun run = runGleaner(arguments, dir_.path());
        EXPECT_NE(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
    }
}

}  // namespace
}  // namespace gleaner
