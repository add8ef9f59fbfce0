#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace gleaner {
namespace {

using testing::ProgramRun;
using testing::runGleaner;
using testing::TempDir;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string rule() {
    std::string text;
    for (int i = 0; i < 50; ++i) text += "─";
    return text;
}

// What plain output shows for one scanned file.
std::vector<std::string> fileLines(const std::string& shown, const std::string& last) {
    return {rule(), "FILE: " + shown, "SEARCHING FOR ** HELLO **", "", last};
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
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
    std::vector<std::string> expected = concat({fileLines("\\A.TXT", "--  say hello"),
                                                fileLines("\\B.TXT", "HELLO --NOT FOUND"), fileLines("\\R.TXT", "")});
    expected.pop_back();
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(ProgramSelectTest, AListWalksNamesPatternsAndMissingEntriesToItsEnd) {
    work_.write("L.LST", "SUB\\*.TXT\r\nnope.txt\nA.TXT\rD:\\DIR\\*.TXT\n\n\r\n");
    const ProgramRun run =
        runGleaner({"-L.LST", "hello"}, work_.path(), {{"GLEANER_DRIVES", "D=" + drive_.path().string()}});
    EXPECT_EQ(linesOf(run.out), concat({fileLines("\\A.TXT", "--  hello from sub"),
                                        {rule(), "NOPE.TXT DOES NOT EXIST OR IS NOT A FILE"},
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
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
    } cases[] = {
        {{"README", "hello"}, fileLines("README", "--  hello from readme")},
        {{"Readme", "hello"}, fileLines("README", "--  hello from readme")},
        {{"Data\\x.txt", "hello"}, fileLines("DATA\\X.TXT", "--  hello from data")},
        {{"Data\\*.txt", "hello"}, fileLines("\\X.TXT", "--  hello from data")},
        {{"-L.LST", "hello"},
         concat({fileLines("README", "--  hello from readme"), fileLines("DATA\\X.TXT", "--  hello from data")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const ProgramRun run = runGleaner(c.arguments, work.path());
        EXPECT_EQ(linesOf(run.out), c.lines);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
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
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
    } cases[] = {
        {{"*.*", "hello"},
         concat({fileLines("\\AUX.C", "--  hello from aux.c"), fileLines("\\COM3.TXT", "--  hello from com3.txt"),
                 fileLines("\\CON.H", "--  hello from CON.H"), fileLines("\\DEVS.LST", "HELLO --NOT FOUND"),
                 fileLines("\\NUL.TXT", "--  hello from nul.txt"), fileLines("\\PRN.PY", "--  hello from Prn.py")})},
        {{"AUX.C", "hello"}, fileLines("AUX.C", "--  hello from aux.c")},
        {{"-DEVS.LST", "hello"},
         concat({fileLines("CON.H", "--  hello from CON.H"), fileLines("NUL.TXT", "--  hello from nul.txt")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const ProgramRun run = runGleaner(c.arguments, work.path());
        EXPECT_EQ(linesOf(run.out), c.lines);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
    }

    const ProgramRun reported = runGleaner({"aux.c", "hello", "/NUL.TXT"}, work.path());
    EXPECT_EQ(reported.exitStatus, 0) << reported.err;
    const std::string report = testing::readFileBytes(work.path() / "nul.txt");
    EXPECT_EQ(report.substr(0, 18), "hello from nul.txt");
    EXPECT_NE(report.find("FILE: AUX.C\r\n"), std::string::npos) << report;

    // Without a host entry of its name, a device name (NUL:, as NUL) is the device, which takes
    // no report; COM1: and its kind are refused before the host is asked, entry or none.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"aux.c", "hello", "/NUL"},
                                                      std::vector<std::string>{"aux.c", "hello", "/aux.h"},
                                                      std::vector<std::string>{"aux.c", "hello", "/NUL:"},
                                                      std::vector<std::string>{"aux.c", "hello", "/Con:"},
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
