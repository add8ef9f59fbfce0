#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace gleaner {
namespace {

using testing::linesOf;

using testing::ProgramRun;
using testing::runGleaner;
using testing::TempDir;

// What plain output shows for one scanned file.
std::vector<std::string> fileLines(const std::string& shown, const std::string& last) {
    return {testing::ruleGlyphs, "FILE: " + shown, "SEARCHING FOR ** HELLO **", "", last};
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A run of the program and the lines its plain output shows.
struct CleanRun {
    std::vector<std::string> arguments;
    std::vector<std::string> lines;
};

// Each run in directory shows its lines, says nothing on standard error and ends with status 0.
void expectCleanRuns(const std::vector<CleanRun>& runs, const std::filesystem::path& directory) {
    for (const CleanRun& c : runs) {
        SCOPED_TRACE(c.arguments.front());
        const ProgramRun run = runGleaner(c.arguments, directory);
        EXPECT_EQ(linesOf(run.out), c.lines);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
    }
}

class ProgramSelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        work_.write("b.txt", "nothing here");
        work_.write("A.TXT", "say hello\r\n");
        work_.write("NOTES.DOC", "hello in a document");
        work_.write("SUB/A.TXT", "hello from sub");
        drive_.write("DIR/X.TXT", "hello from d");
    }

    TempDir work_;
    TempDir drive_;
};

TEST_F(ProgramSelectTest, APatternScansItsFilesInNameOrder) {
    const ProgramRun run = runGleaner({"*.TXT", "hello"}, work_.path());
    EXPECT_EQ(linesOf(run.out),
              concat({fileLines("\\A.TXT", "--  say hello"), fileLines("\\B.TXT", "HELLO --NOT FOUND")}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
}

// The report file is made after the command line's existence test and before the walk, which
// finds it among the pattern's files and scans the lines written before it.
TEST_F(ProgramSelectTest, AReportFileMadeAmongThePatternsFilesIsScannedToo) {
    const ProgramRun run = runGleaner({"*.TXT", "hello", "/R.TXT"}, work_.path());
    std::vector<std::string> lines = linesOf(run.out);
    ASSERT_GT(lines.size(), 14u) << run.out;
    lines.resize(14);
    std::vector<std::string> expected = concat(
        {fileLines("\\A.TXT", "--  say hello"), fileLines("\\B.TXT", "HELLO --NOT FOUND"), fileLines("\\R.TXT", "")});
    expected.pop_back();
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(ProgramSelectTest, AListWalksNamesPatternsAndMissingEntriesToItsEnd) {
    work_.write("L.LST", "SUB\\*.TXT\r\nnope.txt\nA.TXT\rD:\\DIR\\*.TXT\n\n\r\n");
    const ProgramRun run =
        runGleaner({"-L.LST", "hello"}, work_.path(), {{"GLEANER_DRIVES", "D=" + drive_.path().string()}});
    EXPECT_EQ(linesOf(run.out), concat({fileLines("\\A.TXT", "--  hello from sub"),
                                        {testing::ruleGlyphs, "NOPE.TXT DOES NOT EXIST OR IS NOT A FILE"},
                                        fileLines("A.TXT", "--  say hello"),
                                        fileLines("D:\\DIR\\X.TXT", "--  hello from d")}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
}

// The header shows the name as typed, dot and all.
TEST_F(ProgramSelectTest, ATrailingDotNamesTheFileWithoutAnExtension) {
    work_.write("noext", "hello without an extension");
    const ProgramRun single = runGleaner({"NOEXT.", "hello"}, work_.path());
    EXPECT_EQ(linesOf(single.out), fileLines("NOEXT.", "--  hello without an extension"));
    EXPECT_EQ(single.exitStatus, 0);
    const ProgramRun pattern = runGleaner({"*.", "hello"}, work_.path());
    EXPECT_EQ(linesOf(pattern.out), fileLines("\\NOEXT", "--  hello without an extension"));
    EXPECT_EQ(pattern.exitStatus, 0);
}

// Beside a file readme stands a directory README, and beside a directory data a file DATA: each
// name scans the entry that its existence test found, typed or listed.
TEST(ProgramLookAlikeNames, ANameScansTheFileItsTestFound) {
    const TempDir work;
    work.write("readme", "hello from readme");
    work.makeDirectory("README");
    work.write("DATA", "not this one");
    work.write("data/x.txt", "hello from data");
    work.write("L.LST", "Readme\r\nDATA\\X.TXT\r\n");
    const std::vector<CleanRun> runs{
        {{"README", "hello"}, fileLines("README", "--  hello from readme")},
        {{"Readme", "hello"}, fileLines("README", "--  hello from readme")},
        {{"Data\\x.txt", "hello"}, fileLines("DATA\\X.TXT", "--  hello from data")},
        {{"Data\\*.txt", "hello"}, fileLines("\\X.TXT", "--  hello from data")},
        {{"-L.LST", "hello"},
         concat({fileLines("README", "--  hello from readme"), fileLines("DATA\\X.TXT", "--  hello from data")})},
    };
    expectCleanRuns(runs, work.path());
}

// A chain of directories with names of 200 characters below base, entered one step at a time
// (a path longer than PATH_MAX cannot be entered at once) and left and removed the same way.
class DeepWorkingDirectory {
public:
    DeepWorkingDirectory(const std::filesystem::path& base, int levels)
        : saved_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), levels_(levels) {
        if (saved_ < 0 || chdir(base.c_str()) != 0) throw std::runtime_error("cannot enter " + base.string());
        for (int level = 0; level < levels_; ++level) {
            if (mkdir(name_.c_str(), 0700) != 0 || chdir(name_.c_str()) != 0) {
                throw std::runtime_error("cannot make a level of the deep directory");
            }
        }
    }
    ~DeepWorkingDirectory() {
        std::error_code ignored;
        for (int level = 0; level < levels_; ++level) {
            if (chdir("..") != 0) break;
            std::filesystem::remove_all(name_, ignored);
        }
        if (fchdir(saved_) != 0) std::abort();
        close(saved_);
    }
    DeepWorkingDirectory(const DeepWorkingDirectory&) = delete;
    DeepWorkingDirectory& operator=(const DeepWorkingDirectory&) = delete;

    const std::string& name() const { return name_; }

private:
    int saved_;
    int levels_;
    std::string name_ = std::string(200, 'd');
};

void writeHere(const std::string& relative, const std::string& bytes) {
    std::ofstream(relative, std::ios::binary) << bytes;
}

// From a working directory of more than 255 characters, and from one deeper than PATH_MAX, a
// pattern's run returns to it and names resolve in it, above it too.
TEST(ProgramLongWorkingDirectory, PatternsListsAndNamesWorkThere) {
    for (const int levels : {2, 25}) {
        SCOPED_TRACE(levels);
        const TempDir base;
        const DeepWorkingDirectory deep(base.path(), levels);
        ASSERT_GT(std::filesystem::current_path().string().size(), levels == 2 ? 255u : 4096u);
        writeHere("A.TXT", "hello from a");
        std::filesystem::create_directory("SUB");
        writeHere("SUB/B.TXT", "hello from sub");
        writeHere("../UP.TXT", "hello from above");
        writeHere("L.LST", "C:SUB\\*.TXT\r\nA.TXT\r\n..\\UP.TXT\r\n");
        const std::vector<CleanRun> runs{
            {{"*.TXT", "hello"}, fileLines("\\A.TXT", "--  hello from a")},
            {{"..\\UP.TXT", "hello"}, fileLines("..\\UP.TXT", "--  hello from above")},
            {{"-L.LST", "hello", "/R.TXT"},
             concat({fileLines("C:SUB\\B.TXT", "--  hello from sub"), fileLines("A.TXT", "--  hello from a"),
                     fileLines("..\\UP.TXT", "--  hello from above")})},
        };
        expectCleanRuns(runs, ".");
        EXPECT_NE(testing::readFileBytes("R.TXT").find("FILE: ..\\UP.TXT"), std::string::npos);
    }
}

// aux.c is common in C projects: files named like DOS devices are files wherever they exist,
// for a pattern, a plain name, a list line and the report path alike. A name the open always
// refuses (com1:x) is passed over by a pattern rather than ending its walk.
TEST(ProgramDeviceNames, FilesNamedLikeDevicesAreFiles) {
    const TempDir work;
    for (const char* name : {"aux.c", "CON.H", "nul.txt", "Prn.py", "com3.txt", "com1:x"}) {
        work.write(name, std::string("hello from ") + name);
    }
    work.write("DEVS.LST", "con.h\nNUL.TXT\n");
    const std::vector<CleanRun> runs{
        {{"*.*", "hello"},
         concat({fileLines("\\AUX.C", "--  hello from aux.c"), fileLines("\\COM3.TXT", "--  hello from com3.txt"),
                 fileLines("\\CON.H", "--  hello from CON.H"), fileLines("\\DEVS.LST", "HELLO --NOT FOUND"),
                 fileLines("\\NUL.TXT", "--  hello from nul.txt"), fileLines("\\PRN.PY", "--  hello from Prn.py")})},
        {{"AUX.C", "hello"}, fileLines("AUX.C", "--  hello from aux.c")},
        {{"-DEVS.LST", "hello"},
         concat({fileLines("CON.H", "--  hello from CON.H"), fileLines("NUL.TXT", "--  hello from nul.txt")})},
    };
    expectCleanRuns(runs, work.path());

    const ProgramRun reported = runGleaner({"aux.c", "hello", "/NUL.TXT"}, work.path());
    EXPECT_EQ(reported.exitStatus, 0) << reported.err;
    const std::string report = testing::readFileBytes(work.path() / "nul.txt");
    EXPECT_EQ(report.substr(0, 18), "hello from nul.txt");
    EXPECT_NE(report.find("FILE: AUX.C\r\n"), std::string::npos) << report;

    // Without a host entry of its name, a device name (NUL:, as NUL) is the device, which takes
    // no report; COM1: and its kind are refused before the host is asked, entry or none.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"aux.c", "hello", "/NUL"}, std::vector<std::string>{"aux.c", "hello", "/aux.h"},
          std::vector<std::string>{"aux.c", "hello", "/NUL:"}, std::vector<std::string>{"aux.c", "hello", "/Con:"},
          std::vector<std::string>{"aux.c", "hello", "/com1:x"}}) {
        SCOPED_TRACE(arguments.back());
        const ProgramRun run = runGleaner(arguments, work.path());
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.substr(0, 24), "gleaner: error 54: bad f");
        EXPECT_EQ(run.exitStatus, 2);
    }
    EXPECT_EQ(testing::readFileBytes(work.path() / "com1:x"), "hello from com1:x");
    EXPECT_FALSE(std::filesystem::exists(work.path() / "NUL:"));
}

}  // namespace
}  // namespace gleaner
