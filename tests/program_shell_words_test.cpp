// Commands as a Linux shell hands them over: paths written with slashes (tab completion), words
// the shell split or expanded, names with blanks.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace gleaner {
namespace {

namespace fs = std::filesystem;

using testing::ProgramRun;
using testing::readFileBytes;
using testing::runGleaner;
using testing::TempDir;

constexpr std::string_view notesText = "a line that says hello\r\n";
constexpr std::string_view subText = "the sub folder says hello too\r\n";

class ProgramShellWordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write("notes.txt", std::string(notesText));
        dir_.write("other.txt", "nothing here\r\n");
        dir_.write("sub/notes.txt", std::string(subText));
        dir_.write("my notes.txt", "my own hello\r\n");
    }

    // The files a run must never write, as they were made.
    void expectFilesUntouched() const {
        EXPECT_EQ(readFileBytes(dir_.path() / "notes.txt"), notesText);
        EXPECT_EQ(readFileBytes(dir_.path() / "sub/notes.txt"), subText);
        EXPECT_FALSE(fs::exists(dir_.path() / "sub/sub"));
    }

    TempDir dir_;
};

// The header's letter case: the temporary folder's name is of letters and digits.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool shows(const ProgramRun& run, const std::string& text) { return run.out.find(text) != std::string::npos; }

// The first word's slashes separate its path: none starts a report file, none counts toward the
// two a command may hold.
TEST_F(ProgramShellWordsTest, SlashesInTheFirstWordAreItsPath) {
    const std::string absolute = (dir_.path() / "sub/notes.txt").string();
    struct PathCase {
        std::vector<std::string> arguments;
        std::string header;
        std::string block;
    };
    const std::vector<PathCase> cases{
        {{"./notes.txt", "hello"}, "FILE: ./NOTES.TXT", "a line that says hello"},
        {{"sub/notes.txt", "hello"}, "FILE: SUB/NOTES.TXT", "the sub folder says hello too"},
        {{"../" + dir_.path().filename().string() + "/sub/notes.txt", "hello"},
         "/SUB/NOTES.TXT",
         "the sub folder says hello too"},
        {{absolute, "hello"}, "/SUB/NOTES.TXT", "the sub folder says hello too"},
        {{absolute + " \"hello\" -p"}, "/SUB/NOTES.TXT", "the sub folder says hello too"},
        {{"sub/*.txt", "hello"}, "FILE: \\NOTES.TXT", "the sub folder says hello too"},
        {{"C:" + absolute.substr(0, absolute.size() - 9) + "*.txt", "hello"},
         "FILE: " + upper(testing::dosName(dir_.path() / "sub")) + "\\NOTES.TXT",
         "the sub folder says hello too"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const ProgramRun run = runGleaner(c.arguments, dir_.path());
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(shows(run, c.header)) << run.out;
        EXPECT_TRUE(shows(run, c.block)) << run.out;
        expectFilesUntouched();
    }
}

// After the first word every slash keeps its meaning: a report file, the screen off, too many.
TEST_F(ProgramShellWordsTest, SlashesAfterTheFirstWordNameTheReport) {
    const ProgramRun toFile = runGleaner({"sub/notes.txt", "hello", "/out.txt"}, dir_.path());
    EXPECT_EQ(toFile.exitStatus, 0) << toFile.err;
    EXPECT_TRUE(shows(toFile, "the sub folder says hello too"));
    EXPECT_NE(readFileBytes(dir_.path() / "out.txt").find("the sub folder says hello too"), std::string::npos);

    const ProgramRun screenOff = runGleaner({"./sub/notes.txt", "hello", "//off.txt"}, dir_.path());
    EXPECT_EQ(screenOff.exitStatus, 0) << screenOff.err;
    EXPECT_EQ(screenOff.out, "");
    EXPECT_NE(readFileBytes(dir_.path() / "off.txt").find("the sub folder says hello too"), std::string::npos);

    const ProgramRun tooMany = runGleaner({"./sub/notes.txt", "hello", "/a/b/c"}, dir_.path());
    EXPECT_EQ(tooMany.exitStatus, 2);
    EXPECT_EQ(tooMany.out, "TOO MANY /'S (TWO MAXIMUM)\n");
    expectFilesUntouched();
}

// A pattern the shell expanded, or a phrase of several words left unquoted, is never half read.
TEST_F(ProgramShellWordsTest, WordsBeyondThePhraseAreRefusedBeforeAnythingIsShown) {
    const std::string refusal =
        "gleaner: more words than a file and a phrase: quote a pattern ('*.txt') and a phrase of several words "
        "('Hello world')\n";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"notes.txt", "other.txt", "hello"},
          std::vector<std::string>{"notes.txt", "Hello", "world"},
          std::vector<std::string>{"notes.txt", "hello", "-p", "/out.txt", "-P"}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const ProgramRun run = runGleaner(arguments, dir_.path());
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, refusal);
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "out.txt"));
    expectFilesUntouched();
}

TEST_F(ProgramShellWordsTest, TheShellsFirstWordIsTheNameWholeBlanksIncluded) {
    const ProgramRun run = runGleaner({"my notes.txt", "hello", "-2"}, dir_.path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(shows(run, "FILE: MY NOTES.TXT")) << run.out;
    EXPECT_TRUE(shows(run, "my own hello")) << run.out;
}

}  // namespace
}  // namespace gleaner
