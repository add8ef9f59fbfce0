/*
 * Runs the search list runner on real files in a temporary directory and checks two things: how
 * the walk ended and what stands on an in-memory screen. The fixture wires one whole run sequence
 * over that console; walkList writes the list file, walk scans it and turns the run's exceptions
 * into text, and screen reads the rows back up to the cursor. Expected screens are put together
 * from fileLines and concat, one block for each scanned file. Tests that need the report file open
 * and close it themselves.
 */
#include "select/search_list_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "common/run_interrupted.h"
#include "common/upcase_text.h"
#include "run/run_sequence.h"
#include "support/memory_console.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

using testing::dosName;
using testing::WorkingDirectory;

const std::string& rule = testing::ruleBytes;

// The screen lines of one scanned file: its header, then the line that closes it.
std::vector<std::string> fileLines(const std::string& shown, const std::string& last) {
    // The fourth line is empty here because the console's row text loses its trailing blanks; in
    // the report file the same line holds one space.
    return {rule, "FILE: " + shown, "SEARCHING FOR ** NEEDLE **", "", last};
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The list runs in work, the current directory, with the screen from row 1 and text colour 3.
class SearchListRunnerTest : public ::testing::Test {
protected:
    // The start directory is marked while work is already the current directory, since cwd is
    // built before this body runs. Relative list entries are later resolved against that mark.
    SearchListRunnerTest() {
        state.searchPhrase = "NEEDLE";
        state.options.listMode = true;
        state.options.textColour = 3;
        dos.markStartDirectory();
        channels.startScreen();
        channels.setScreenColour(3);
    }

    // Walks the list named by target; answers how the walk ended.
    std::string walk(const std::string& target) {
        // Only the two exceptions that belong to a run become outcomes. Others, such as the
        // console's logic_error for a key wait without a scripted key, pass through and fail the
        // test.
        try {
            runner.scanList(target);
        } catch (const RunInterrupted&) {
            return "interrupted";
        } catch (const RunError& error) {
            return "error " + std::to_string(error.errorNumber);
        }
        return "completed";
    }

    // The hyphen in front of the name marks it as a list; messages show the name without it. Each
    // call replaces the L.LST of the call before.
    std::string walkList(const std::string& bytes) {
        work.write("L.LST", bytes);
        return walk("-L.LST");
    }

    // The screen lines written so far (the tests stay within one page, without scrolling).
    std::vector<std::string> screen() const {
        EXPECT_EQ(console.scrolls(), 0);
        const auto& cursor = channels.screenState();
        // A cursor beyond column 1 means its row has text, so that row counts; in column 1 the
        // last line is the row above. After five ended lines the cursor is at row 6, column 1, and
        // last is 5; on an untouched screen last is 0 and the result is empty.
        const int last = cursor.cursorColumn > 1 ? cursor.cursorRow : cursor.cursorRow - 1;
        std::vector<std::string> lines;
        for (int row = 1; row <= last; ++row) lines.push_back(console.rowString(row));
        return lines;
    }

    // The order of these members matters: cwd needs work's path, sequence needs console and dos,
    // and the references below need sequence. Destruction runs the other way round, so cwd goes
    // before the directory it stands in.
    testing::TempDir work;
    WorkingDirectory cwd{work.path()};
    DosServices dos;
    MemoryConsole console{{1, 1}};
    RunSequence sequence{console, dos};
    RunState& state = sequence.state();
    ReportChannels& channels = sequence.channels();
    SearchListRunner& runner = sequence.listRunner();
};

TEST_F(SearchListRunnerTest, LinesEndAtCrCrLfOrLfAndCtrlZEndsTheList) {
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}) work.write(name, "needle");
    // The literal is split after \x1A because the E that follows is a hexadecimal digit and would
    // be taken into the escape. The doubled line ends give one empty entry each, in the CR LF, LF
    // and CR forms.
    EXPECT_EQ(walkList("A.TXT\r\n\r\nB.TXT\n\nC.TXT\r\rD.TXT\x1A"
                       "E.TXT\r\n"),
              "completed");
    // E.TXT exists and would match, so its absence here shows that reading stopped at the Ctrl-Z.
    EXPECT_EQ(screen(), concat({fileLines("A.TXT", "--  needle"), fileLines("B.TXT", "--  needle"),
                                fileLines("C.TXT", "--  needle"), fileLines("D.TXT", "--  needle")}));
}

TEST_F(SearchListRunnerTest, EntriesThatAreNoFileGetARuleAndAMessageOnTheScreenOnly) {
    work.write("A.TXT", "needle");
    work.makeDirectory("SUB");
    work.write("SUB/B.TXT", "needle");
    state.options.screenOff = true;
    state.options.toFile = true;
    channels.openReportFile("REPORT.OUT");
    // The lower-case entry is shown in upper case. SUB is a directory that holds a matching file,
    // yet it is reported and not entered.
    EXPECT_EQ(walkList("nope.txt\nSUB\nA.TXT\n"), "completed");
    EXPECT_EQ(screen(), (std::vector<std::string>{rule, "NOPE.TXT DOES NOT EXIST OR IS NOT A FILE", rule,
                                                  "SUB DOES NOT EXIST OR IS NOT A FILE"}));
    // Rows 1 to 4 are the two rules and the two messages; each must be in the text colour set by
    // the fixture.
    for (int row = 1; row <= 4; ++row) {
        EXPECT_EQ(console.grid().cell(row, 1).attribute, 3) << "row " << row;
    }
    channels.closeReportFile();
    const std::string report = testing::readFileBytes(work.path() / "REPORT.OUT");
    EXPECT_NE(report.find("FILE: A.TXT\r\n"), std::string::npos);
    EXPECT_EQ(report.find("EXIST"), std::string::npos);
    // One rule holds 50 of these bytes. If the rules of the two missing entries reached the report
    // as well, the count would be 150.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\xC4'), 50) << "the header's rule only";
}

// A list that is the report file itself goes on with the lines the run adds to it, read as
// entries when the list reaches them: the report's lines reach the file as they end.
TEST_F(SearchListRunnerTest, AListThatIsTheReportFileReadsTheLinesTheRunAddsToIt) {
    work.write("A.TXT", "needle");
    work.write("L.LST", "A.TXT\r\n");
    state.options.toFile = true;
    // The report opens on a list that already has its entry and must keep it. The test then calls
    // walk, because walkList would write L.LST afresh under the open report.
    channels.openReportFile("L.LST");
    // The last entry read is the report's own match line, which names no file.
    EXPECT_EQ(walk("-L.LST"), "completed") << "the list's end";
    // Other report lines are read as entries too and draw messages of their own, so the rows are
    // searched for this one instead of being compared as a whole.
    bool told = false;
    for (int row = 1; row <= screenRows; ++row) {
        told = told || console.rowString(row) == "FILE: A.TXT DOES NOT EXIST OR IS NOT A FILE";
    }
    EXPECT_TRUE(told) << "the report's FILE: line was read as an entry";
    channels.closeReportFile();
    // The messages about missing entries are not in the file. That is why the walk can end: if
    // each message were added to the list, it would become a further entry.
    EXPECT_EQ(testing::readFileBytes(work.path() / "L.LST"),
              "A.TXT\r\n" + rule + "\r\nFILE: A.TXT\r\nSEARCHING FOR ** NEEDLE **\r\n \r\n--  needle\r\n");
}

TEST_F(SearchListRunnerTest, MissingEntriesCountTowardsThePagePause) {
    // The run starts low on the screen, at row 22, so that the rule and message of a single
    // missing entry are enough to bring on the pause.
    MemoryConsole low{{22, 1}};
    RunSequence lowSequence{low, dos};
    // The whole state is copied first; pauseMode is set afterwards because the copy would
    // overwrite it.
    lowSequence.state() = state;
    lowSequence.state().options.pauseMode = true;
    lowSequence.channels().startScreen();
    // Exactly one key is queued before the scan: a second wait would find the script empty and
    // throw.
    low.typeKeys(" ");
    work.write("L.LST", "NOPE.TXT\r\n");
    lowSequence.listRunner().scanList("-L.LST");
    EXPECT_EQ(low.keyWaits(), 1);
}

TEST_F(SearchListRunnerTest, TheListEndsWhereNothingIsLeft) {
    work.write("A.TXT", "needle");
    struct Case {
        const char* label;
        std::string list;
        std::string outcome;
        std::vector<std::string> lines;
    };
    // The second list, CR LF then LF then CR, is three empty lines; they leave no rule and no
    // message, just as the empty list does.
    const std::vector<Case> cases = {
        {"empty list", "", "completed", {}},
        {"only empty lines", "\r\n\n\r", "completed", {}},
        {"empty lines after the last entry", "A.TXT\r\n\r\n\n", "completed", fileLines("A.TXT", "--  needle")},
        {"a missing last entry", "NOPE.TXT", "completed", {rule, "NOPE.TXT DOES NOT EXIST OR IS NOT A FILE"}},
        {"a last line without a line end", "A.TXT", "completed", fileLines("A.TXT", "--  needle")},
        {"a Ctrl-Z after the last line end", "A.TXT\r\n\x1A", "completed", fileLines("A.TXT", "--  needle")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one console, and screen reads from row 1 to the cursor, so rows left by
        // an earlier case would be counted without this.
        channels.clearScreen();
        EXPECT_EQ(walkList(c.list), c.outcome);
        EXPECT_EQ(screen(), c.lines);
    }
}

TEST_F(SearchListRunnerTest, AQuestionMarkEntryIsABadFileName) {
    work.write("A.TXT", "needle");
    // Unlike an entry that names no file, this one ends the walk with an error and leaves neither
    // rule nor message on the screen.
    EXPECT_EQ(walkList("?.TXT\n"), "error 64");
    EXPECT_TRUE(screen().empty());
}

TEST_F(SearchListRunnerTest, RelativeNamesAfterAPatternResolveInTheStartDirectory) {
    // The two files have the same name, so their differing text is what tells which directory an
    // entry was resolved in.
    work.write("A.TXT", "needle start");
    work.write("SUB/A.TXT", "needle sub");
    const std::string sub = dosName(work.path() / "SUB");
    const std::string start = dos.currentDirectory();
    // Each pattern is followed by a plain A.TXT, which must find the file in the start directory
    // and not the one in SUB, whether the pattern gave a full path or a relative one.
    EXPECT_EQ(walkList(sub + "\\*.TXT\r\nA.TXT\r\nSUB\\*.TXT\r\nA.TXT\r\n"), "completed");
    EXPECT_EQ(screen(),
              concat({fileLines(upcaseText(sub) + "\\A.TXT", "--  needle sub"), fileLines("A.TXT", "--  needle start"),
                      fileLines("\\A.TXT", "--  needle sub"), fileLines("A.TXT", "--  needle start")}));
    EXPECT_EQ(dos.currentDirectory(), start);
}

TEST_F(SearchListRunnerTest, AMissingListIsReportedAndThenFailsToOpen) {
    // The message does not stop the walk; the open that follows does, with error 53. This message
    // has no rule above it, unlike the one for a missing entry.
    EXPECT_EQ(walk("-nolist.lst"), "error 53");
    EXPECT_EQ(screen(), (std::vector<std::string>{"NOLIST.LST DOES NOT EXIST OR IS NOT A FILE - PLEASE CHECK"}));
}

// An empty list name finds nothing, and the open refuses it.
TEST_F(SearchListRunnerTest, ALoneHyphenScansNothing) {
    work.write("A.TXT", "needle");
    EXPECT_EQ(walk("-"), "error 64");
    // The line begins with a blank because the name before it is empty; the console strips
    // trailing blanks only.
    EXPECT_EQ(screen(), (std::vector<std::string>{" DOES NOT EXIST OR IS NOT A FILE - PLEASE CHECK"}));
}

// A host name that starts with a dot stands for a hidden file: the list's tests do not see it,
// a pattern that also matches normal files scans it.
TEST_F(SearchListRunnerTest, HiddenFilesAreSeenOnlyByPatterns) {
    work.write("A.TXT", "needle");
    work.write(".H.TXT", "needle hidden");
    work.write(".ONLY.DOC", "needle");
    // The list names one hidden file directly, then a pattern that only a hidden file matches,
    // then one that matches both kinds. Only the last scans anything, and it takes the hidden file
    // along. The list itself is hidden, so it is reported as missing and is read all the same.
    work.write(".L.LST", ".H.TXT\n*.DOC\n*.TXT\n");
    EXPECT_EQ(walk("-.L.LST"), "completed");
    EXPECT_EQ(screen(),
              concat({{".L.LST DOES NOT EXIST OR IS NOT A FILE - PLEASE CHECK", rule,
                       ".H.TXT DOES NOT EXIST OR IS NOT A FILE", rule, "*.DOC DOES NOT EXIST OR IS NOT A FILE"},
                      fileLines("\\.H.TXT", "--  needle hidden"),
                      fileLines("\\A.TXT", "--  needle")}));
}

}  // namespace
}  // namespace gleaner
