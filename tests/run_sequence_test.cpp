/*
 * Runs whole commands through RunSequence on an in-memory console and checks what each leaves
 * behind: the screen rows, the RunOutcome with its exit status and standard error line, and in
 * some tests the report file. The fixture moves the process into a fresh directory, because the
 * commands name their files relative to it. The console of the latest run stays in console_, where
 * rows() and the colour checks read it, so a run must be checked before the next one replaces it.
 * The last test needs no fixture and checks the wording of failureLine() by itself.
 */
#include "run/run_sequence.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "run/command_line.h"
#include "run/end_run.h"
#include "support/memory_console.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

using testing::TempDir;

// The leading blank belongs to the text: line() joins it straight behind the name, and it stays
// when the text starts a row of its own.
constexpr std::string_view notExist = " DOES NOT EXIST OR IS NOT A FILE";
constexpr std::string_view noPhrase = "YOU MUST ENTER A TEXT PHRASE FOR THE PROGRAM TO SEARCH FOR AND/OR";
constexpr std::string_view unquoted = "THE PHRASE MUST BE IN QUOTATION MARKS.";

// Runs whole commands on an in-memory screen, in a fresh directory that is the working directory.
class RunSequenceTest : public ::testing::Test {
protected:
    // The old directory is saved before the change, since the working directory belongs to the
    // whole process and later tests would inherit this one. Only the second line of NOTES.TXT
    // holds "hello".
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        dir_.write("NOTES.TXT", "first line\r\nsay hello to the block\r\nlast line\r\n");
    }
    // Runs before dir_ is destroyed, so the process has left the directory by then.
    void TearDown() override { std::filesystem::current_path(previous_); }

    // Each call starts on a new console, which outlives the call for the checks. The DosServices
    // ends with the call, so a report file is read back only after it is gone.
    RunOutcome run(const std::string& tail, CursorPosition start = {1, 1}, unsigned workers = 1) {
        console_ = std::make_unique<MemoryConsole>(start);
        DosServices dos;
        return RunSequence(*console_, dos, workers).run(typedCommand(tail));
    }

    // The screen rows from the first up to the last that holds text.
    std::vector<std::string> rows() const {
        std::vector<std::string> texts;
        // Screen rows count from 1, the result from 0: row 3 is rows()[2]. Blank rows between
        // texts are kept and only those at the end are dropped, so an untouched screen gives an
        // empty vector.
        for (int row = 1; row <= screenRows; ++row) texts.push_back(console_->rowString(row));
        while (!texts.empty() && texts.back().empty()) texts.pop_back();
        return texts;
    }

    // The screen's lines, and standard error's line for when no one sees the screen.
    void expectRefusedWith(const std::string& tail, const std::vector<std::string>& screen,
                           const std::string& errorLine) {
        // The checks below fail at the same lines for every caller; the trace tells which command
        // it was.
        SCOPED_TRACE(tail);
        const RunOutcome outcome = run(tail);
        EXPECT_EQ(rows(), screen);
        EXPECT_EQ(outcome.ending, RunEnding::refused);
        EXPECT_EQ(outcome.exitStatus(), 2);
        // The argument says whether somebody sees the screen. If so, the refusal can be read there
        // and standard error stays silent.
        EXPECT_FALSE(outcome.standardErrorLine(true));
        EXPECT_EQ(outcome.standardErrorLine(false), errorLine);
        EXPECT_TRUE(console_->givenBack());
    }

    TempDir dir_;
    std::filesystem::path previous_;
    // Null until run() or the test itself makes a console, so rows() must not be called before
    // that.
    std::unique_ptr<MemoryConsole> console_;
};

// Both parts become strings first, because std::string has no + for a string_view in the language
// versions before C++26.
std::string line(std::string_view first, std::string_view second = {}) {
    return std::string(first) + std::string(second);
}

// Several of these commands are wrong in more than one way, and the one message shown tells which
// check comes first. NOTES.TXT /A/B/C, for example, lacks a phrase and has three slashes, and only
// the phrase is reported.
TEST_F(RunSequenceTest, ExistenceIsCheckedBeforeThePhraseAndThePhraseBeforeTheSlashes) {
    dir_.makeDirectory("SUB");
    const std::vector<std::string> noPhraseLines{std::string(noPhrase), std::string(unquoted)};
    const std::string noPhraseLine = "gleaner: no phrase in double quotes";
    expectRefusedWith("NOSUCH.TXT", {line("NOSUCH.TXT", notExist)},
                      "gleaner: NOSUCH.TXT does not exist or is not a file");
    expectRefusedWith(R"(nosuch.txt "x" /a/b/c)", {line("NOSUCH.TXT", notExist)},
                      "gleaner: nosuch.txt does not exist or is not a file");
    // Byte 84 is a small a-umlaut in code page 437 and 8E its capital. The screen shows the name
    // in capitals, while standard error keeps it as typed and spells the byte out as the four
    // characters \x84.
    expectRefusedWith("nosuch\x84.txt", {line("NOSUCH\x8E.TXT", notExist)},
                      R"(gleaner: nosuch\x84.txt does not exist or is not a file)");
    // SUB does exist, but as a directory, and gets the same refusal as a missing name.
    expectRefusedWith(R"(SUB "x")", {line("SUB", notExist)}, "gleaner: SUB does not exist or is not a file");
    expectRefusedWith(R"(*.XYZ "x")", {line("*.XYZ", notExist)}, "gleaner: *.XYZ does not exist or is not a file");
    expectRefusedWith("NOTES.TXT", noPhraseLines, noPhraseLine);
    expectRefusedWith("NOTES.TXT /A/B/C", noPhraseLines, noPhraseLine);
    expectRefusedWith(R"(NOTES.TXT "x" /A/B/C)", {"TOO MANY /'S (TWO MAXIMUM)"},
                      "gleaner: too many slashes (two at most)");
    // A search list makes its own existence test: the phrase check comes first.
    expectRefusedWith("-NOSUCH.LST", noPhraseLines, noPhraseLine);
}

// The name's 50 columns and the second item's 32 make 82, more than the 80 of a row. The item
// moves down whole instead of being split at the edge.
TEST_F(RunSequenceTest, NotExistLineIsTwoItemsOfOneLine) {
    const std::string name(50, 'n');
    const RunOutcome outcome = run(name);
    // The second item does not fit behind the name, so it starts on the next row.
    EXPECT_EQ(rows(), (std::vector<std::string>{std::string(50, 'N'), std::string(notExist)}));
    EXPECT_EQ(outcome.exitStatus(), 2);
}

TEST_F(RunSequenceTest, MissingDirectoryIsReportedInTheStartColour) {
    struct MissingCase {
        std::string tail;
        std::string errorLine;
    };
    for (const MissingCase& c :
         {MissingCase{R"(NODIR\NOTES.TXT "x")", R"(gleaner: error 76: path not found: NODIR\NOTES.TXT)"},
          MissingCase{R"(NOTES.TXT "x" /NODIR\OUT.TXT -2)", R"(gleaner: error 76: path not found: NODIR\OUT.TXT)"}}) {
        SCOPED_TRACE(c.tail);
        const RunOutcome outcome = run(c.tail);
        ASSERT_EQ(rows(), (std::vector<std::string>{"PATH NOT FOUND - PLEASE CHECK"}));
        // The message is 29 characters long. The second command asks for another text colour with
        // -2, yet its message must still be in attribute 7.
        for (int column = 1; column <= 29; ++column) EXPECT_EQ(console_->grid().cell(1, column).attribute, 7);
        EXPECT_EQ(outcome.ending, RunEnding::failed);
        EXPECT_EQ(outcome.exitStatus(), 2);
        EXPECT_FALSE(outcome.standardErrorLine(true));
        EXPECT_EQ(outcome.standardErrorLine(false), c.errorLine);
    }
}

TEST_F(RunSequenceTest, SilentFailuresAreToldOnStandardErrorOnly) {
    // Fits NOTE?.TXT in the last case, so that failure does not come from a pattern without a
    // match.
    dir_.write("NOTE1.TXT", "hello");
    struct FailureCase {
        std::string tail;
        std::string errorLine;
    };
    const std::vector<FailureCase> cases{
        {R"(NOTES.TXT "ABC /OUT.TXT)", "gleaner: error 5: invalid argument"},
        {R"(NOTES.TXT "x" / /B)", "gleaner: error 5: invalid argument"},
        {R"(NOTES.TXT "x" /)", "gleaner: error 64: bad file name"},
        {R"(NOTES.TXT "x" /LPT1:OUT)", "gleaner: error 54: bad file mode: LPT1:OUT"},
        // A question mark without an asterisk passes the existence test, then the open refuses it.
        {R"(NOTE?.TXT "hello")", "gleaner: error 64: bad file name"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.tail);
        const RunOutcome outcome = run(c.tail);
        EXPECT_TRUE(rows().empty());
        EXPECT_EQ(outcome.ending, RunEnding::failed);
        EXPECT_EQ(outcome.exitStatus(), 2);
        // Told on standard error whoever sees the screen.
        ASSERT_TRUE(outcome.standardErrorLine(true));
        // Only the front is compared, since failureLine() puts a colon and the name behind the
        // message when the error carries one.
        EXPECT_EQ(outcome.standardErrorLine(true)->substr(0, c.errorLine.size()), c.errorLine);
    }
    // No later step ran: no report file was made.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "OUT.TXT"));
}

TEST_F(RunSequenceTest, CompletedSearchesEndWithStatusZero) {
    // The list ends in an empty line, which must not turn the run into a failure.
    dir_.write("LIST.DAT", "NOTES.TXT\r\n\r\n");
    // A phrase that is found nowhere still counts as a completed search. Only the first command
    // names a report, so OUT.TXT still holds that report after the loop.
    for (const std::string tail :
         {R"(NOTES.TXT "hello" /OUT.TXT)", R"(NOTES.TXT "nowhere")", R"(*.TXT "hello")", R"(-LIST.DAT "hello")"}) {
        SCOPED_TRACE(tail);
        const RunOutcome outcome = run(tail);
        EXPECT_EQ(outcome.ending, RunEnding::completed);
        EXPECT_EQ(outcome.exitStatus(), 0);
        EXPECT_FALSE(outcome.standardErrorLine(false));
        EXPECT_TRUE(console_->givenBack());
        EXPECT_FALSE(rows().empty());
    }
    // The report file was opened, written and closed.
    EXPECT_NE(testing::readFileBytes(dir_.path() / "OUT.TXT").find("say hello to the block"), std::string::npos);
}

TEST_F(RunSequenceTest, ReportTextTakesTheColourOption) {
    const RunOutcome outcome = run(R"(NOTES.TXT "hello" -4)");
    ASSERT_EQ(outcome.exitStatus(), 0);
    // Attribute 12 is light red in the PC text palette. The whole screen is searched, so the test
    // does not depend on the row where the report text lands.
    bool sawRed = false;
    for (int row = 1; row <= screenRows; ++row) {
        for (int column = 1; column <= screenColumns; ++column) {
            if (console_->grid().cell(row, column).attribute == 12) sawRed = true;
        }
    }
    EXPECT_TRUE(sawRed);
}

TEST_F(RunSequenceTest, BreakKeyEndsTheRunBeforeTheNextScreenText) {
    for (const std::string& tail : {std::string(), std::string(R"(NOTES.TXT "hello" /OUT.TXT)")}) {
        SCOPED_TRACE(tail);
        // run() cannot be used here: the break has to be pressed after the console is made and
        // before the command starts. The empty command would otherwise draw the usage box, the
        // other one a report.
        console_ = std::make_unique<MemoryConsole>(CursorPosition{1, 1});
        console_->pressBreak();
        DosServices dos;
        const RunOutcome outcome = RunSequence(*console_, dos).run(typedCommand(tail));
        EXPECT_EQ(outcome.ending, RunEnding::interrupted);
        EXPECT_EQ(outcome.exitStatus(), interruptedStatus);
        EXPECT_FALSE(outcome.standardErrorLine(false));
        EXPECT_TRUE(rows().empty());
        EXPECT_TRUE(console_->givenBack());
    }
}

// The workers read and search ahead of the main thread, and the main thread shows each result
// in order: the screen and the report are those of one worker, for small files a worker reads
// whole and large ones read in pieces, among names that are no file to scan.
TEST_F(RunSequenceTest, SeveralWorkersShowWhatOneShows) {
    const std::string needle = "a needle here";
    for (int i = 1; i <= 40; ++i) {
        std::string text = "line " + std::to_string(i) + "\r\n";
        // Every third file lacks the needle. In the others it lies i * 50 bytes behind the first
        // line, from 50 bytes in F101.TXT to 2000 in F140.TXT.
        if (i % 3 != 0) text += std::string(static_cast<std::size_t>(i) * 50, '.') + needle + "\r\n";
        dir_.write("F" + std::to_string(100 + i) + ".TXT", text);
    }
    for (const auto& [name, size] :
         {std::pair{"BIGA.TXT", std::size_t{3} << 20}, {"BIGB.TXT", (std::size_t{5} << 20) + 35}}) {
        std::string big(size, '.');
        // The step is three bytes short of 256 KiB, so the needle shifts against such blocks: it
        // starts at 1000, then at 997 in the second block, then at 994 in the third. Each copy
        // replaces as many bytes as it has, which keeps the file's size.
        for (std::size_t at = 1000; at + needle.size() < size; at += 262141) big.replace(at, needle.size(), needle);
        dir_.write(name, big);
    }
    dir_.makeDirectory("DIR.TXT");
    // Mixes a missing name, a directory and a pattern. F101.TXT, BIGA.TXT and F103.TXT are named
    // and also fit *.TXT, so they come up twice.
    dir_.write("LIST.LST", "F101.TXT\r\nNOPE.TXT\r\n*.TXT\r\nDIR.TXT\r\nBIGA.TXT\r\nF103.TXT\r\n");
    for (const std::string target : {R"(*.TXT)", R"(-LIST.LST)"}) {
        SCOPED_TRACE(target);
        std::vector<std::vector<std::string>> screens;
        std::vector<std::string> reports;
        for (const unsigned workers : {1u, 4u}) {
            // The ending .OUT keeps the reports out of *.TXT. Otherwise the run with four workers
            // would also search the report of the run with one, and the two could not agree.
            const std::string report = "R" + std::to_string(workers) + ".OUT";
            const RunOutcome outcome =
                run(std::string(target).append(R"( "NEEDLE" /)").append(report), {1, 1}, workers);
            EXPECT_EQ(outcome.ending, RunEnding::completed);
            screens.push_back(rows());
            reports.push_back(testing::readFileBytes(dir_.path() / report));
        }
        EXPECT_EQ(screens[1], screens[0]);
        EXPECT_EQ(reports[1], reports[0]);
        // Two empty reports would be equal as well; this shows that the walk got as far as a large
        // file.
        EXPECT_NE(reports[0].find("BIGA.TXT\r\n"), std::string::npos);
    }
}

// A line of the box: its text after the left edge, padded with blanks to the right edge.
std::string boxed(const std::string& text) { return "\xB3" + text + std::string(69 - text.size(), ' ') + "\xB3"; }

TEST_F(RunSequenceTest, UsageBoxIsDrawnWithAlignedEdges) {
    const RunOutcome outcome = run("");
    EXPECT_EQ(outcome.ending, RunEnding::completed);
    EXPECT_EQ(outcome.exitStatus(), 0);
    EXPECT_FALSE(outcome.standardErrorLine(false));

    const std::vector<std::string> box = rows();
    // The checks below index up to box[21], so a shorter box has to stop the test here.
    ASSERT_EQ(box.size(), 23u);
    EXPECT_EQ(box.front(), "\xDA" + std::string(69, '\xC4') + "\xBF");
    EXPECT_EQ(box.back(), "\xC0" + std::string(69, '\xC4') + "\xD9");
    for (std::size_t row = 2; row <= 22; ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(box[row - 1].size(), 71u);
        EXPECT_EQ(box[row - 1].front(), '\xB3');
        EXPECT_EQ(box[row - 1].back(), '\xB3');
    }
    // Offset 0 is the left edge, so the 11 characters at 30 to 40 have 29 blanks on either side:
    // the title is centred.
    EXPECT_EQ(box[2].substr(30, 11), "GLEANER.EXE");
    EXPECT_EQ(box[2].find_first_not_of(' ', 1), 30u);
    EXPECT_EQ(box[3].find_first_not_of(' ', 1), 22u);
    // The search runs backwards from offset 69, just inside the right edge at 70. Text from 22 to
    // 49 gives 49 - 22 + 1 = 28.
    EXPECT_EQ(box[3].find_last_not_of(' ', 69) - 22 + 1, 28u);
    EXPECT_EQ(box[5], boxed(R"( FORMAT: GLEANER [-]FILENAME(path) "TEXT" [-12345] [-p] [(/)/d:xx])"));
    EXPECT_EQ(box[15], boxed(" -12345 (text color): -1(wht-def) -2(green) -3(blue) -4(red) -5(cyan)"));
    EXPECT_EQ(box[21], boxed(R"( EXAMPLE: GLEANER -c:\hold\search.dat "anytext" -4 -p /c:\data)"));
    for (int row = 1; row <= 23; ++row) {
        for (int column = 1; column <= 71; ++column) EXPECT_EQ(console_->grid().cell(row, column).attribute, 7);
    }
    EXPECT_EQ(console_->cursor(), (CursorPosition{24, 1}));
}

TEST_F(RunSequenceTest, UsageBoxFromTheBottomRowScrollsIntoRowsOneToTwentyThree) {
    console_ = std::make_unique<MemoryConsole>(CursorPosition{25, 1});
    // The Z marks the bottom row. It must still be there at the end, which shows that the
    // scrolling leaves row 25 alone and that no box line is written over it.
    console_->grid().store(25, 1, 'Z', 7);
    DosServices dos;
    RunSequence(*console_, dos).run({});
    EXPECT_EQ(console_->rowString(1).substr(0, 1), "\xDA");
    EXPECT_EQ(console_->rowString(23).substr(0, 1), "\xC0");
    EXPECT_EQ(console_->rowString(24), "");
    EXPECT_EQ(console_->rowString(25), "Z");
    EXPECT_EQ(console_->cursor(), (CursorPosition{24, 1}));
}

// The working directory is gone before the run starts: the one failure the trap does not see.
TEST_F(RunSequenceTest, LostWorkingDirectoryIsTheUntrappedErrorLine) {
    const auto gone = dir_.makeDirectory("GONE");
    std::filesystem::current_path(gone);
    DosServices dos;
    // The DosServices is made while the directory still exists, so the loss is met by the run and
    // not by its construction. remove() takes an empty directory only, so nothing may be written
    // to GONE.
    std::filesystem::remove(gone);
    // Starting in column 5 shows that the error line begins on a new row: row 1 stays empty and
    // the text starts at row 2, column 1.
    console_ = std::make_unique<MemoryConsole>(CursorPosition{1, 5});
    const RunOutcome outcome = RunSequence(*console_, dos).run(typedCommand(R"(NOTES.TXT "x")"));
    const std::vector<std::string> screen = rows();
    ASSERT_EQ(screen.size(), 2u);
    EXPECT_EQ(screen[0], "");
    EXPECT_EQ(screen[1].substr(0, 6), "Error ");
    EXPECT_EQ(console_->grid().cell(2, 1).attribute, 7);
    EXPECT_EQ(outcome.ending, RunEnding::failed);
    EXPECT_EQ(outcome.exitStatus(), 2);
    EXPECT_FALSE(outcome.standardErrorLine(true));
    ASSERT_TRUE(outcome.standardErrorLine(false));
    EXPECT_EQ(outcome.standardErrorLine(false)->substr(0, 28), "gleaner: error 76: path not ");
}

TEST(FailureLineTest, NamesAreShownWithoutRawControlBytes) {
    EXPECT_EQ(failureLine(RunError{75, "SECRET.TXT"}), "gleaner: error 75: path or file access error: SECRET.TXT");
    EXPECT_EQ(failureLine(RunError{5, ""}), "gleaner: error 5: invalid argument");
    // The length 9 is given because the name holds a zero byte, at which a plain literal would end
    // and lose the B. Printable characters such as [2J stay as they are, and each other byte
    // becomes \x with two hex digits.
    EXPECT_EQ(failureLine(RunError{53, std::string("A\x1b[2J\x7f\xff\0B", 9)}),
              R"(gleaner: error 53: file not found: A\x1b[2J\x7f\xff\x00B)");
}

}  // namespace
}  // namespace gleaner
