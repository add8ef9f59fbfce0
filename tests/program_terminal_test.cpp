// The program on a real terminal: an 80x25 tmux window, read back with its colours and cursor.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "help/shell_guide.h"
#include "support/exec_image.h"
#include "support/fault_support.h"
#include "support/terminal_window.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

using namespace std::chrono_literals;
using gleaner::testing::cellAt;
using gleaner::testing::commandOutput;
using gleaner::testing::defaultBackground;
using gleaner::testing::defaultForeground;
using gleaner::testing::readFileBytes;
using gleaner::testing::repeated;
using gleaner::testing::rowText;
using gleaner::testing::shellQuoted;
using gleaner::testing::ShownCell;
using gleaner::testing::ShownScreen;
using gleaner::testing::TempDir;
using gleaner::testing::TerminalState;
using gleaner::testing::TerminalWindow;

constexpr int rows = testing::screenRows;
constexpr int columns = testing::screenColumns;
constexpr auto deadline = 15s;

// Colour codes as the terminal reports them.
constexpr int black = 40;
constexpr int green = 32;
constexpr int lightGrey = 37;
constexpr int lightBlue = 94;
constexpr int lightRed = 91;
constexpr int yellow = 93;
constexpr int cyan = 36;

const std::string rule = "─";
const std::string& prompt = testing::pausePrompt;

// Every cell from column first to last of a row shows on black, its non-blank glyphs in foreground.
void expectColours(const ShownScreen& screen, int row, int first, int last, int foreground) {
    for (int column = first; column <= last; ++column) {
        SCOPED_TRACE(::testing::Message() << "row " << row << " column " << column);
        const ShownCell& cell = cellAt(screen, row, column);
        EXPECT_EQ(cell.background, black);
        if (cell.glyph != " ") {
            EXPECT_EQ(cell.foreground, foreground);
        }
    }
}

// Numbered 70-byte blocks that all hold the phrase HELLO.
std::string numberedBlocks(int count, int digits) {
    std::string bytes;
    for (int i = 1; i <= count; ++i) {
        std::string block = "block " + std::string(static_cast<std::size_t>(digits), '0') + " hello";
        const std::string number = std::to_string(i);
        block.replace(6 + static_cast<std::size_t>(digits) - number.size(), number.size(), number);
        block.resize(70, '.');
        bytes += block;
    }
    return bytes;
}

std::string matchLine(int block) {
    const std::string number = std::to_string(block);
    return "--  block " + std::string(3 - number.size(), '0') + number + " hello" + std::string(55, '.');
}

// What the window shows before the program starts.
const std::string filledScreen = "seq 1 40; printf 'row 25 stays'";  // the cursor ends on the bottom row
const std::string clearedScreen = "printf '\\033[H\\033[2J'";        // the cursor ends at the top

// Modes as stty -a lists them: canonical input and echo are on again.
void expectModesGivenBack(const std::string& modes) {
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
}

// The terminal after a run: cursor shown where the run left it, no scroll region, modes back.
void expectTerminalGivenBack(const TerminalWindow& window, int cursorRow, int cursorColumn) {
    const TerminalState state = window.state();
    EXPECT_TRUE(state.cursorShown);
    EXPECT_EQ(state.regionTop, 1);
    EXPECT_EQ(state.regionBottom, rows);
    EXPECT_EQ(state.cursorRow, cursorRow);
    EXPECT_EQ(state.cursorColumn, cursorColumn);
    expectModesGivenBack(window.file("modes"));
}

class ProgramTerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(commandOutput({"tmux", "-V"}).starts_with("tmux")) << "tmux is needed: scripts/install-deps.sh";
    }
    TempDir dir_;
};

TEST_F(ProgramTerminalTest, HeaderAndMatchLineShowInTheirColours) {
    struct Start {
        const char* label;
        std::string prelude;
        std::vector<std::string> arguments;
        int firstRow;    // of the rule
        int textColour;  // of the blank line and the block
    };
    const std::vector<Start> starts{
        {"on a filled screen, red text", filledScreen, {"NOTE.TXT", "hello", "-4"}, 19, lightRed},
        {"on a cleared screen", clearedScreen, {"NOTE.TXT", "hello"}, 1, lightGrey},
    };
    dir_.write("NOTE.TXT", "an example of Hello in a block\r\n");
    for (const Start& start : starts) {
        SCOPED_TRACE(start.label);
        std::filesystem::remove(dir_.path() / "done");
        TerminalWindow window(dir_);
        window.runProgram(start.prelude, start.arguments);
        ASSERT_TRUE(window.waitForEnd()) << window.dump();
        EXPECT_EQ(window.exitStatus(), 0);
        const ShownScreen screen = window.screen();
        const int top = start.firstRow;
        EXPECT_EQ(rowText(screen, top), repeated(rule, 50));
        EXPECT_EQ(rowText(screen, top + 1), "FILE: NOTE.TXT");
        EXPECT_EQ(rowText(screen, top + 2), "SEARCHING FOR ** HELLO **");
        EXPECT_EQ(rowText(screen, top + 3), "");
        EXPECT_EQ(rowText(screen, top + 4), "--  an example of Hello in a block");
        expectColours(screen, top, 1, 50, green);
        expectColours(screen, top + 1, 1, 14, lightBlue);
        expectColours(screen, top + 2, 1, 25, lightBlue);
        expectColours(screen, top + 4, 1, 4, yellow);
        expectColours(screen, top + 4, 5, 34, start.textColour);
        expectTerminalGivenBack(window, top + 5, 1);
        if (top != 1) {
            EXPECT_EQ(rowText(screen, rows), "row 25 stays");
            // The rows scrolled off the top went to the scrollback, none lost or repeated.
            std::string numbers;
            for (int n = 1; n <= 40; ++n) numbers += std::to_string(n) + "\n";
            EXPECT_NE(window.history().find(numbers + repeated(rule, 50)), std::string::npos) << window.history();
        }
    }
}

// A search list's messages reach the screen even with the screen report off, in the text colour.
TEST_F(ProgramTerminalTest, SearchListMessagesShowWithTheScreenOff) {
    dir_.write("NOTE.TXT", "hello\r\n");
    dir_.write("LIST.TXT", "nope.txt\r\nNOTE.TXT\r\n");
    TerminalWindow window(dir_);
    window.runProgram(clearedScreen, {"-LIST.TXT \"hello\" -5 //OUT.TXT"});
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    EXPECT_EQ(window.exitStatus(), 0);
    const ShownScreen screen = window.screen();
    EXPECT_EQ(rowText(screen, 1), repeated(rule, 50));
    EXPECT_EQ(rowText(screen, 2), "NOPE.TXT DOES NOT EXIST OR IS NOT A FILE");
    EXPECT_EQ(rowText(screen, 3), "");
    expectColours(screen, 1, 1, 50, cyan);
    expectColours(screen, 2, 1, 40, cyan);
    expectTerminalGivenBack(window, 3, 1);
    EXPECT_NE(readFileBytes(dir_.path() / "OUT.TXT").find("--  hello\r\n"), std::string::npos);
}

TEST_F(ProgramTerminalTest, WithNoColorSetNoColourIsShown) {
    dir_.write("NOTE.TXT", "hello\r\n");
    TerminalWindow window(dir_);
    window.runProgram(clearedScreen, {"NOTE.TXT", "hello", "-2"}, "export NO_COLOR=1");
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    const ShownScreen screen = window.screen();
    EXPECT_EQ(rowText(screen, 5), "--  hello");
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            SCOPED_TRACE(::testing::Message() << "row " << row << " column " << column);
            EXPECT_EQ(cellAt(screen, row, column).foreground, defaultForeground);
            EXPECT_EQ(cellAt(screen, row, column).background, defaultBackground);
        }
    }
    expectTerminalGivenBack(window, 6, 1);
}

TEST_F(ProgramTerminalTest, ATerminalTooSmallForTheGridGetsPlainLinesInTheirColours) {
    dir_.write("NOTE.TXT", "an example of Hello in a block\r\n");
    TerminalWindow window(dir_, 60, 20);
    window.runProgram("seq 1 40", {"NOTE.TXT", "hello", "-4"});
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    EXPECT_EQ(window.exitStatus(), 0);
    const ShownScreen screen = window.screen();
    int fileRow = 0;
    for (int row = 1; row <= 20; ++row) {
        if (rowText(screen, row) == "FILE: NOTE.TXT") fileRow = row;
    }
    ASSERT_GT(fileRow, 1) << window.dump();
    EXPECT_EQ(rowText(screen, fileRow - 1), repeated(rule, 50));
    EXPECT_EQ(rowText(screen, fileRow + 3), "--  an example of Hello in a block");
    expectColours(screen, fileRow - 1, 1, 50, green);
    expectColours(screen, fileRow, 1, 14, lightBlue);
    expectColours(screen, fileRow + 3, 1, 4, yellow);
    expectColours(screen, fileRow + 3, 5, 34, lightRed);
    const TerminalState state = window.state();
    EXPECT_TRUE(state.cursorShown);
    EXPECT_EQ(state.cursorRow, fileRow + 4);
    expectModesGivenBack(window.file("modes"));
}

// On the usual 80x24 terminal the grid does not fit, yet the pauses come where the grid's
// would: each prompt on a line of its own below a page that fits, erased once a key answers it.
TEST_F(ProgramTerminalTest, AnEightyByTwentyFourTerminalPausesAtEachPage) {
    constexpr int shortRows = 24;
    struct Page {
        std::vector<std::string> keys;  // answering the pause before it
        int firstRow;                   // 1-based: where a line is looked for
        std::string firstText;
        std::string lastText;  // on the row above the prompt
    };
    struct Start {
        const char* label;
        std::string prelude;
        std::vector<Page> pages;  // each ends in a pause; the last keys end the run
        std::vector<std::string> lastKeys;
    };
    const std::vector<Start> starts{
        // From the bottom row, as on the grid, the first page holds the rule alone.
        {"from the bottom",
         "seq 1 40; printf 'row 24:'",
         {{{}, 23, "row 24:" + repeated(rule, 50), "row 24:" + repeated(rule, 50)},
          {{"Up"}, 1, "FILE: A.TXT", matchLine(20)},
          {{"x"}, 1, matchLine(21), matchLine(43)}},
         {"y"}},
        // From the top the first page is as long as the grid's; a key typed ahead answers the
        // second pause at once.
        {"from the top", clearedScreen, {{{}, 2, "FILE: A.TXT", matchLine(19)}}, {"a", "b"}},
    };
    dir_.write("A.TXT", numberedBlocks(50, 3));
    for (const Start& start : starts) {
        SCOPED_TRACE(start.label);
        std::filesystem::remove(dir_.path() / "done");
        TerminalWindow window(dir_, columns, shortRows);
        window.runProgram(start.prelude, {"A.TXT \"hello\" -p /R.TXT"});
        for (const Page& page : start.pages) {
            if (!page.keys.empty()) window.keys(page.keys);
            ASSERT_TRUE(window.waitFor([&] { return rowText(window.screen(), shortRows - 1) == page.lastText; }))
                << window.dump();
            ASSERT_TRUE(window.waitForPrompt()) << window.dump();
            const ShownScreen screen = window.screen();
            EXPECT_EQ(rowText(screen, page.firstRow), page.firstText);
            expectColours(screen, shortRows, 27, 51, yellow);
            std::this_thread::sleep_for(200ms);
            EXPECT_FALSE(window.ended());
        }
        // Whoever reads the report file while the program waits finds every line so far.
        EXPECT_NE(window.file("R.TXT").find("FILE: A.TXT\r\n"), std::string::npos);

        window.keys(start.lastKeys);
        ASSERT_TRUE(window.waitForEnd()) << window.dump();
        EXPECT_EQ(window.exitStatus(), 0);
        std::string report = repeated(rule, 50) + "\nFILE: A.TXT\nSEARCHING FOR ** HELLO **\n\n";
        for (int block = 1; block <= 50; ++block) report += matchLine(block) + "\n";
        const std::string history = window.history();
        EXPECT_NE(history.find(report), std::string::npos) << history;
        EXPECT_EQ(history.find(prompt), std::string::npos) << history;
        const TerminalState state = window.state();
        EXPECT_TRUE(state.cursorShown);
        EXPECT_EQ(state.cursorRow, shortRows);
        expectModesGivenBack(window.file("modes"));
    }
}

TEST_F(ProgramTerminalTest, ItemsThatDoNotFitStartANewRowAndLongItemsWrap) {
    dir_.write("NOTE.TXT", "nothing to see\r\n");
    const std::string fitting(70, 'Q');
    const std::string wrapping(90, 'W');
    struct Case {
        std::string phrase;
        std::vector<std::string> rows;  // rows 3 to 7
    };
    const std::vector<Case> cases{
        {fitting, {"SEARCHING FOR **", fitting + " **", "", fitting, " --NOT FOUND"}},
        {wrapping,
         {"SEARCHING FOR ** " + std::string(63, 'W'), std::string(27, 'W') + " **", "", std::string(80, 'W'),
          std::string(10, 'W') + " --NOT FOUND"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phrase.size());
        std::filesystem::remove(dir_.path() / "done");
        TerminalWindow window(dir_);
        window.runProgram(clearedScreen, {"NOTE.TXT", c.phrase});
        ASSERT_TRUE(window.waitForEnd()) << window.dump();
        const ShownScreen screen = window.screen();
        for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(rowText(screen, 3 + static_cast<int>(i)), c.rows[i]);
        expectTerminalGivenBack(window, 8, 1);
    }
}

TEST_F(ProgramTerminalTest, UsageBoxScrollsIntoViewAboveTheBottomRow) {
    TerminalWindow window(dir_);
    window.runProgram(filledScreen, {});
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    EXPECT_EQ(window.exitStatus(), 0);
    const ShownScreen screen = window.screen();
    EXPECT_EQ(rowText(screen, 1), "┌" + repeated(rule, 69) + "┐");
    EXPECT_EQ(rowText(screen, 23), "└" + repeated(rule, 69) + "┘");
    for (int row = 2; row <= 22; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(cellAt(screen, row, 1).glyph, "│");
        EXPECT_EQ(cellAt(screen, row, 71).glyph, "│");
        expectColours(screen, row, 1, 71, lightGrey);
    }
    EXPECT_EQ(rowText(screen, 3), "│" + std::string(29, ' ') + "GLEANER.EXE" + std::string(29, ' ') + "│");
    EXPECT_EQ(rowText(screen, 24), "");
    EXPECT_EQ(rowText(screen, 25), "row 25 stays");
    expectTerminalGivenBack(window, 24, 1);
}

// The guide follows the box once the terminal is given back: plain lines in the terminal's own
// colours, scrolled by the terminal itself, the box kept above them in the scrollback.
TEST_F(ProgramTerminalTest, HelpWritesTheGuideBelowTheBoxInTheTerminalsOwnColours) {
    TerminalWindow window(dir_);
    window.runProgram(clearedScreen, {"--help"});
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    EXPECT_EQ(window.exitStatus(), 0);
    const std::string guide(shellGuide());
    const std::string bottomEdge = "└" + repeated(rule, 69) + "┘\n";
    const std::string history = window.history();
    const std::size_t edge = history.find(bottomEdge);
    ASSERT_NE(edge, std::string::npos) << history;
    EXPECT_EQ(history.substr(edge + bottomEdge.size(), guide.size()), guide) << history;

    const ShownScreen screen = window.screen();
    const int guideLines = static_cast<int>(std::count(guide.begin(), guide.end(), '\n'));
    for (int row = std::max(1, rows - guideLines); row < rows; ++row) {
        SCOPED_TRACE(row);
        for (const ShownCell& cell : screen[static_cast<std::size_t>(row - 1)]) {
            EXPECT_EQ(cell.foreground, defaultForeground);
            EXPECT_EQ(cell.background, defaultBackground);
        }
    }
    expectTerminalGivenBack(window, rows, 1);
}

TEST_F(ProgramTerminalTest, AnArrowKeyAnswersOnePause) {
    dir_.write("A.TXT", numberedBlocks(30, 3));
    TerminalWindow window(dir_);
    window.runProgram(filledScreen, {"A.TXT", "hello", "-p"});
    // Started on the bottom row, the first page holds the rule alone.
    ASSERT_TRUE(window.waitForPrompt()) << window.dump();
    ShownScreen screen = window.screen();
    EXPECT_EQ(rowText(screen, 23), repeated(rule, 50));
    expectColours(screen, rows, 27, 51, yellow);
    EXPECT_FALSE(window.state().cursorShown);

    window.keys({"Up"});
    ASSERT_TRUE(window.waitForRow(23, matchLine(20))) << window.dump();
    ASSERT_TRUE(window.waitForPrompt()) << window.dump();
    EXPECT_EQ(rowText(window.screen(), 1), "FILE: A.TXT");
    // Nothing of the arrow's sequence is left to answer this second pause.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(window.ended());
    EXPECT_EQ(rowText(window.screen(), 23), matchLine(20));

    window.keys({"F5"});
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    screen = window.screen();
    EXPECT_EQ(rowText(screen, 1), matchLine(21));
    EXPECT_EQ(rowText(screen, 10), matchLine(30));
    EXPECT_EQ(rowText(screen, rows), "");
    EXPECT_EQ(window.exitStatus(), 0);
    expectTerminalGivenBack(window, 11, 1);
}

TEST_F(ProgramTerminalTest, KeysTypedAheadAnswerLaterPauses) {
    dir_.write("A.TXT", numberedBlocks(70, 3));
    TerminalWindow window(dir_);
    window.runProgram(filledScreen, {"A.TXT", "hello", "-p"});
    ASSERT_TRUE(window.waitForPrompt()) << window.dump();
    // Pages: the rule; the header and blocks 1-20; blocks 21-43; blocks 44-66; blocks 67-70.
    window.keys({"a", "Down", "Escape"});
    ASSERT_TRUE(window.waitForRow(23, matchLine(66))) << window.dump();
    ASSERT_TRUE(window.waitForPrompt()) << window.dump();
    EXPECT_EQ(rowText(window.screen(), 1), matchLine(44));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(window.ended());

    window.keys({"z"});
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    const ShownScreen screen = window.screen();
    EXPECT_EQ(rowText(screen, 1), matchLine(67));
    EXPECT_EQ(rowText(screen, 4), matchLine(70));
    expectTerminalGivenBack(window, 5, 1);
}

// Files read ahead under a page pause stay open until their turn, and only a few are: under a
// low limit on open files a list of many files, a pattern among them, pages through to its end
// with the report that a run without workers writes.
TEST_F(ProgramTerminalTest, APausedRunReadsAheadWithinALowLimitOnOpenFiles) {
    std::string list;
    for (int i = 1; i <= 300; ++i) {
        const std::string name = "F" + std::to_string(i) + ".TXT";
        dir_.write(name, "file " + std::to_string(i) + " hello\r\n");
        list += name + "\r\n";
        if (i == 150) list += "SUB\\*.TXT\r\n";
    }
    for (int i = 1; i <= 100; ++i) dir_.write("SUB/S" + std::to_string(i) + ".TXT", "hello " + std::to_string(i));
    dir_.write("LIST.LST", list);
    const std::string command = "-LIST.LST \"hello\" -p /R.OUT";
    ASSERT_EQ(testing::runGleaner({command}, dir_.path(), {{"GLEANER_THREADS", "1"}}).exitStatus, 0);
    const std::string inTurn = readFileBytes(dir_.path() / "R.OUT");
    std::filesystem::remove(dir_.path() / "R.OUT");

    TerminalWindow window(dir_);
    window.runProgram(clearedScreen + "; ulimit -n 64", {command}, "export GLEANER_THREADS=16");
    ASSERT_TRUE(window.waitForPrompt()) << window.dump();
    // Keys typed ahead answer the pauses to come.
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!window.ended() && std::chrono::steady_clock::now() < until) {
        window.keys(std::vector<std::string>(40, "a"));
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    EXPECT_EQ(window.exitStatus(), 0) << window.dump();
    EXPECT_TRUE(window.file("R.OUT") == inTurn) << "the report files differ";
}

// The file is read again after a pause: a last block completed while the page was read is found.
TEST_F(ProgramTerminalTest, ABlockCompletedDuringAPauseIsFound) {
    struct Size {
        int height;
        std::string prelude;  // leaves the cursor on the bottom row
        int lastRow;          // where the found block shows at the end
    };
    // On 80x24 the lines scroll up under the erased prompt; on 80x25 the page starts at the top.
    for (const Size& size : {Size{rows, filledScreen, 1}, Size{24, "seq 1 40", 23}}) {
        SCOPED_TRACE(size.height);
        std::filesystem::remove(dir_.path() / "done");
        const auto path = dir_.write("A.TXT", numberedBlocks(20, 3) + "last hel");
        TerminalWindow window(dir_, columns, size.height);
        window.runProgram(size.prelude, {"A.TXT", "hello", "-p"});
        ASSERT_TRUE(window.waitForPrompt()) << window.dump();
        window.keys({"a"});
        ASSERT_TRUE(window.waitForRow(23, matchLine(20))) << window.dump();
        ASSERT_TRUE(window.waitForPrompt()) << window.dump();
        std::ofstream(path, std::ios::binary | std::ios::app) << "lo";

        window.keys({"b"});
        ASSERT_TRUE(window.waitForEnd()) << window.dump();
        EXPECT_EQ(rowText(window.screen(), size.lastRow), "--  last hello");
        EXPECT_EQ(window.exitStatus(), 0);
        const TerminalState state = window.state();
        EXPECT_TRUE(state.cursorShown);
        EXPECT_EQ(state.regionBottom, size.height);
        EXPECT_EQ(state.cursorRow, size.lastRow + 1);
        expectModesGivenBack(window.file("modes"));
    }
}

// A file of a pattern, read ahead and read again after a pause, where every read gives 4 KiB at
// most (as on /sys, FUSE and network file systems): the reading again goes on to its end, where
// a last block holds the phrase again.
TEST_F(ProgramTerminalTest, AFileReadAgainAfterAPauseIsReadToItsEndInShortReads) {
    // Blocks 1 to 30, 100 blocks without the phrase, block 31.
    const std::string first = numberedBlocks(30, 3);
    dir_.write("A.TXT", first + std::string(7000, '.') + numberedBlocks(31, 3).substr(first.size()));
    TerminalWindow window(dir_);
    window.runProgram(filledScreen, {"*.TXT \"hello\" -p /R.OUT"},
                      "unset NO_COLOR\nexport LD_PRELOAD=" + shellQuoted(GLEANER_SHORT_READS) +
                          " ASAN_OPTIONS=verify_asan_link_order=0");
    // Pages: the rule; the header and blocks 1-20; the rest, read again after the pause.
    ASSERT_TRUE(window.waitForPrompt()) << window.dump();
    window.keys({"a", "b"});
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    EXPECT_EQ(window.exitStatus(), 0);
    std::string report = "FILE: \\A.TXT\r\nSEARCHING FOR ** HELLO **\r\n \r\n";
    for (int block = 1; block <= 31; ++block) report += matchLine(block) + "\r\n";
    EXPECT_TRUE(window.file("R.OUT").ends_with(report)) << window.file("R.OUT");
}

// Alt with a letter comes as Esc and the letter in one write: one keystroke, one page.
TEST_F(ProgramTerminalTest, AnAltKeyAnswersOnePause) {
    dir_.write("A.TXT", numberedBlocks(30, 3));
    TerminalWindow window(dir_);
    window.runProgram(filledScreen, {"A.TXT", "hello", "-p"});
    ASSERT_TRUE(window.waitForPrompt()) << window.dump();
    window.keys({"M-x"});
    ASSERT_TRUE(window.waitForRow(23, matchLine(20))) << window.dump();
    ASSERT_TRUE(window.waitForPrompt()) << window.dump();
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(window.ended());

    window.keys({"M-x"});
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    EXPECT_EQ(rowText(window.screen(), 1), matchLine(21));
    expectTerminalGivenBack(window, 11, 1);
}

// On a terminal in an 8-bit locale the glyphs go in its own character set, "?" where it has
// none: no byte that such a terminal takes for a control code (9Bh is CSI there) reaches it,
// though the UTF-8 form of many box-drawing glyphs holds one.
TEST_F(ProgramTerminalTest, AnEightBitTerminalGetsItsOwnCharacterSet) {
    const std::filesystem::path locales = dir_.makeDirectory("locales");
    const std::string made = "localedef -f ISO-8859-1 -i en_US " + shellQuoted((locales / "en_US.ISO-8859-1").string());
    if (std::system((made + " > /dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << "localedef cannot make an ISO-8859-1 locale here (Debian package locales)";
    }
    dir_.write("NOTE.TXT", "caf\x82 \xbe\xcd hello\r\n");
    TerminalWindow window(dir_);
    // The run waits until the pane's output is captured byte for byte.
    window.runProgram(clearedScreen + "\nwhile [ ! -e go ]; do sleep 0.05; done", {"NOTE.TXT", "hello"},
                      "unset NO_COLOR\nexport LOCPATH=" + shellQuoted(locales.string()) + " LC_ALL=en_US.ISO-8859-1");
    window.tmux({"pipe-pane", "-o", "cat > " + shellQuoted((dir_.path() / "raw").string())});
    dir_.write("go", "");
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    EXPECT_EQ(window.exitStatus(), 0);
    ASSERT_TRUE(window.waitFor([&] { return window.file("raw").find("caf\xe9 ?? hello") != std::string::npos; }))
        << window.file("raw");
    const std::string raw = window.file("raw");
    EXPECT_EQ(std::count_if(raw.begin(), raw.end(),
                            [](char byte) {
                                return static_cast<unsigned char>(byte) >= 0x80 &&
                                       static_cast<unsigned char>(byte) <= 0x9f;
                            }),
              0);
    expectTerminalGivenBack(window, 6, 1);
}

TEST_F(ProgramTerminalTest, CtrlCDuringAScanEndsTheRun) {
    constexpr int blocks = 400000;
    dir_.write("BIG.TXT", numberedBlocks(blocks, 6));
    TerminalWindow window(dir_);
    window.runProgram(filledScreen, {"BIG.TXT", "hello"});
    ASSERT_TRUE(window.waitFor([&] { return rowText(window.screen(), 23).starts_with("--  block"); })) << window.dump();
    window.keys({"C-c"});
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    EXPECT_EQ(window.exitStatus(), 130);
    EXPECT_EQ(window.dump().find("block " + std::to_string(blocks)), std::string::npos);
    // The break takes effect at the next item: before a match line's marker, or between the
    // marker and its block.
    const int column = window.state().cursorColumn;
    EXPECT_TRUE(column == 1 || column == 5) << column;
    expectTerminalGivenBack(window, 24, column);
}

TEST_F(ProgramTerminalTest, CtrlCDuringAPauseEndsTheRunWithThePromptShown) {
    dir_.write("A.TXT", numberedBlocks(30, 3));
    // Keys come from the terminal itself: what standard input holds answers no pause.
    dir_.write("keys", std::string(100, 'x') + "\n");
    TerminalWindow window(dir_);
    window.runProgram(filledScreen, {"A.TXT", "hello", "-p"}, "unset NO_COLOR", " < keys");
    ASSERT_TRUE(window.waitForPrompt()) << window.dump();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rowText(window.screen(), 23), repeated(rule, 50));
    window.keys({"C-c"});
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    EXPECT_EQ(window.exitStatus(), 130);
    const ShownScreen screen = window.screen();
    EXPECT_EQ(rowText(screen, 23), repeated(rule, 50));
    EXPECT_EQ(rowText(screen, rows), "row 25 stays" + std::string(14, ' ') + prompt);
    expectTerminalGivenBack(window, 24, 1);
}

// Standard input from a writer that stays quiet and ignores the break key: only the program's
// own handling can end its wait for the pipe.
TEST_F(ProgramTerminalTest, CtrlCWhileWaitingOnAPipeEndsTheRun) {
    TerminalWindow window(dir_);
    window.runProgram(clearedScreen + "\nmkfifo quiet\n(trap '' INT; exec sleep 600) > quiet &\necho $! > writer",
                      {R"(C:\DEV\STDIN "needle")"}, "unset NO_COLOR", " < quiet");
    ASSERT_TRUE(window.waitForRow(3, "SEARCHING FOR ** NEEDLE **")) << window.dump();
    window.keys({"C-c"});
    const bool ended = window.waitForEnd();
    kill(static_cast<pid_t>(std::stoi(window.file("writer"))), SIGKILL);
    ASSERT_TRUE(ended) << window.dump();
    EXPECT_EQ(window.exitStatus(), 130);
    EXPECT_EQ(window.dump().find("NOT FOUND"), std::string::npos) << window.dump();
    expectTerminalGivenBack(window, 5, 1);
}

TEST_F(ProgramTerminalTest, AFailureEndsTheRunWithTheTerminalGivenBack) {
    dir_.write("A.TXT", "hello\r\n");
    TerminalWindow window(dir_);
    window.runProgram(clearedScreen, {"A.TXT", "hello", "/NODIR\\OUT.TXT"});
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    const ShownScreen screen = window.screen();
    EXPECT_EQ(rowText(screen, 1), "PATH NOT FOUND - PLEASE CHECK");
    expectColours(screen, 1, 1, 29, lightGrey);
    expectTerminalGivenBack(window, 2, 1);
}

TEST_F(ProgramTerminalTest, SignalsThatEndTheProcessGiveTheTerminalBack) {
    const std::vector<int> signalNumbers{SIGTERM,   SIGHUP,  SIGQUIT, SIGXCPU, SIGALRM,
                                         SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGSEGV};
    testing::checkEachAtOnce(signalNumbers, [](int signalNumber) {
        SCOPED_TRACE(signalNumber);
        const TempDir dir;
        dir.write("A.TXT", numberedBlocks(30, 3));
        TerminalWindow window(dir);
        window.runProgram(filledScreen, {"A.TXT", "hello", "-p"});
        ASSERT_TRUE(window.waitForPrompt()) << window.dump();
        ASSERT_EQ(kill(window.programPid(), signalNumber), 0);
        ASSERT_TRUE(window.waitForEnd()) << window.dump();
        EXPECT_EQ(window.exitStatus(), 128 + signalNumber);
        // The shell told of the signal where the cursor was given back, and moved on a row.
        EXPECT_EQ(rowText(window.screen(), 23), repeated(rule, 50));
        EXPECT_NE(rowText(window.screen(), 24), "");
        expectTerminalGivenBack(window, 25, 1);
    });
}

// A terminal that takes no output (Ctrl+S, as a stalled link) cannot hold the process: the break
// and the signals that end it end it all the same, and the terminal is given back whole, its
// cursor shown and its scroll region gone, though the screen output it held is discarded. The
// signals give it back in their handler; the break at the end of the run, after its wait (the
// Ctrl+C key itself starts the terminal's output again, SIGINT from elsewhere does not).
TEST_F(ProgramTerminalTest, AStalledTerminalDoesNotHoldTheProcess) {
    dir_.write("BIG.TXT", numberedBlocks(400000, 6));
    const auto signalling = [](int signalNumber) {
        return [signalNumber](const TerminalWindow& window) { kill(window.programPid(), signalNumber); };
    };
    const auto breakKey = [](const TerminalWindow& window) { window.keys({"C-c"}); };
    struct Case {
        const char* label;
        int height;
        std::function<void(const TerminalWindow&)> stop;
        int status;
    };
    const std::vector<Case> cases{
        {"SIGTERM", rows, signalling(SIGTERM), 128 + SIGTERM},
        {"SIGHUP", rows, signalling(SIGHUP), 128 + SIGHUP},
        // Ctrl+C that reaches the program while the terminal still takes nothing, as over a stalled link.
        {"SIGINT", rows, signalling(SIGINT), 128 + SIGINT},
        {"the Ctrl+C key", rows, breakKey, 128 + SIGINT},
        {"SIGTERM, 80x24", 24, signalling(SIGTERM), 128 + SIGTERM},
        {"the Ctrl+C key, 80x24", 24, breakKey, 128 + SIGINT},
    };
    testing::checkEachAtOnce(cases, [&](const Case& c) {
        SCOPED_TRACE(c.label);
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer runs a handler only once the call it came during returns, and the plain
        // lines' write, restarted after a signal other than the break, never returns on a
        // terminal that takes nothing: the process is held by the sanitizer, not by the program.
        if (c.height != rows && c.status != 128 + SIGINT) return;
#endif
        const TempDir dir;
        std::filesystem::create_hard_link(dir_.path() / "BIG.TXT", dir.path() / "BIG.TXT");
        TerminalWindow window(dir, columns, c.height);
        window.runProgram(filledScreen, {"BIG.TXT", "hello"});
        ASSERT_TRUE(window.waitFor([&] { return rowText(window.screen(), 23).starts_with("--  block"); }))
            << window.dump();
        window.keys({"C-s"});
        // Stalled once the screen stands still.
        ASSERT_TRUE(window.waitFor([&] {
            const std::string before = window.dump();
            std::this_thread::sleep_for(300ms);
            return window.dump() == before;
        }));
        const pid_t program = window.programPid();
        c.stop(window);
        // The program must end while the terminal still takes nothing; the shell, which tells
        // of the signal, may then wait for the terminal.
        EXPECT_TRUE(window.waitFor([&] { return kill(program, 0) != 0; })) << "the process was held";
        window.keys({"C-q"});
        ASSERT_TRUE(window.waitForEnd()) << window.dump();
        EXPECT_EQ(window.exitStatus(), c.status);
        const TerminalState state = window.state();
        EXPECT_TRUE(state.cursorShown);
        EXPECT_EQ(state.regionTop, 1);
        EXPECT_EQ(state.regionBottom, c.height);
        expectModesGivenBack(window.file("modes"));
    });
}

TEST_F(ProgramTerminalTest, CtrlZGivesTheTerminalBackAndContinuingDrawsTheScreenAgain) {
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP() << "job control needs bash";
    dir_.write("A.TXT", numberedBlocks(30, 3));
    TerminalWindow window(dir_);
    window.start("unset NO_COLOR\nexport PS1='$ '\nexec bash --norc --noprofile -i\n");
    ASSERT_TRUE(window.waitForRow(1, "$")) << window.dump();
    window.type("seq 1 40; " + shellQuoted(GLEANER_BINARY) + " A.TXT hello -p");
    ASSERT_TRUE(window.waitForPrompt()) << window.dump();

    window.keys({"C-z"});
    ASSERT_TRUE(window.waitFor([&] { return window.dump().find("Stopped") != std::string::npos; })) << window.dump();
    TerminalState state = window.state();
    EXPECT_TRUE(state.cursorShown);
    EXPECT_EQ(state.regionBottom, rows);
    window.type("stty -a > stopped; : > stopped-done");
    ASSERT_TRUE(window.waitFor([&] { return std::filesystem::exists(dir_.path() / "stopped-done"); }));
    expectModesGivenBack(window.file("stopped"));

    window.type("fg");
    ASSERT_TRUE(window.waitFor([&] {
        const ShownScreen screen = window.screen();
        return rowText(screen, 23) == repeated(rule, 50) && rowText(screen, 24).empty() &&
               rowText(screen, rows) == std::string(26, ' ') + prompt;
    })) << window.dump();
    state = window.state();
    EXPECT_FALSE(state.cursorShown);
    EXPECT_EQ(state.regionBottom, 24);

    window.keys({"Right"});
    ASSERT_TRUE(window.waitForRow(23, matchLine(20))) << window.dump();
    window.keys({"C-c"});
    // The break discards the keys typed before the run ends: the next command waits for the shell.
    ASSERT_TRUE(window.waitFor([&] {
        const ShownScreen screen = window.screen();
        for (int row = 1; row <= rows; ++row) {
            if (rowText(screen, row).starts_with("$")) return true;
        }
        return false;
    })) << window.dump();
    window.type("echo $? > status; stty -a > modes; : > done");
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    EXPECT_EQ(window.exitStatus(), 130);
    state = window.state();
    EXPECT_TRUE(state.cursorShown);
    EXPECT_EQ(state.regionBottom, rows);
    expectModesGivenBack(window.file("modes"));
}

// A FIFO the test writes to: held open from before the program opens it, written without
// ever blocking the test, and closed to end the program's read.
class Feed {
public:
    Feed(const TempDir& dir, const std::string& name) {
        const std::string path = (dir.path() / name).string();
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        writer_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~Feed() { close(); }
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;

    // Writes what the FIFO takes of a chunk, at most once a gap, until the condition holds.
    bool feedUntil(const TerminalWindow& window, const std::function<bool()>& condition, std::size_t chunkSize = 65536,
                   std::chrono::milliseconds gap = 0ms) {
        const std::string chunk(chunkSize, 'x');
        auto next = std::chrono::steady_clock::now();
        return window.waitFor([&] {
            if (!chunk.empty() && std::chrono::steady_clock::now() >= next) {
                const ssize_t written = write(writer_, chunk.data(), chunk.size());
                static_cast<void>(written);
                next += gap;
            }
            return condition();
        });
    }

    void close() {
        if (writer_ >= 0) ::close(writer_);
        writer_ = -1;
    }

private:
    int writer_ = -1;
};

bool showsProgress(const std::string& row, const std::string& name) {
    return row.starts_with(name + "  ") && row.find(" done, ") != std::string::npos && row.ends_with("/s");
}

// With the screen off a long run shows one line on the terminal's last row: it stays out of the
// way of the messages, and once the run is over, however it ends, it is gone and the terminal
// is as the run left it.
TEST_F(ProgramTerminalTest, ALongRunWithTheScreenOffShowsAProgressLine) {
    struct Case {
        const char* label;
        int height;
        std::string redirection;
        int signalNumber;  // 0: the run ends when its FIFOs do
    };
    const std::vector<Case> cases{
        {"80x25, the grid", rows, "", 0},
        {"80x24, lines", 24, "", 0},
        {"standard output to a file", rows, " > shown.txt", 0},
        {"ended by SIGTERM", rows, "", SIGTERM},
        {"ended by SIGHUP, 80x24", 24, "", SIGHUP},
    };
    testing::checkEachAtOnce(cases, [](const Case& c) {
        SCOPED_TRACE(c.label);
        const TempDir dir;
        dir.write("LIST.TXT", "FEED\r\nnope.txt\r\nFEED2\r\n");
        Feed first(dir, "FEED");
        Feed second(dir, "FEED2");
        TerminalWindow window(dir, columns, c.height);
        window.runProgram("seq 1 40", {"-LIST.TXT \"hello\" //OUT.TXT"}, "unset NO_COLOR", c.redirection);
        ASSERT_TRUE(first.feedUntil(window, [&] { return showsProgress(rowText(window.screen(), c.height), "FEED"); }))
            << window.dump();
        first.close();
        if (c.redirection.empty()) {
            // The message is written where the line stood or above it, and the line drawn again.
            ASSERT_TRUE(second.feedUntil(window, [&] {
                const ShownScreen screen = window.screen();
                bool message = false;
                for (int row = 1; row < c.height; ++row) {
                    message = message || rowText(screen, row) == "NOPE.TXT DOES NOT EXIST OR IS NOT A FILE";
                }
                return message && showsProgress(rowText(screen, c.height), "FEED2");
            })) << window.dump();
        } else {
            ASSERT_TRUE(second.feedUntil(window, [&] {
                return showsProgress(rowText(window.screen(), c.height), "FEED2");
            })) << window.dump();
        }
        const ShownScreen during = window.screen();
        if (c.signalNumber != 0) {
            ASSERT_EQ(kill(window.programPid(), c.signalNumber), 0);
        } else {
            second.close();
        }
        ASSERT_TRUE(window.waitForEnd()) << window.dump();
        EXPECT_EQ(window.exitStatus(), c.signalNumber != 0 ? 128 + c.signalNumber : 0);
        // The shell tells of a signal where the cursor was given back, and may scroll: then only
        // the line's absence is looked at.
        if (c.signalNumber == 0) {
            const ShownScreen after = window.screen();
            for (int row = 1; row < c.height; ++row) {
                SCOPED_TRACE(::testing::Message() << "row " << row);
                EXPECT_EQ(rowText(after, row), rowText(during, row));
            }
            EXPECT_EQ(rowText(after, c.height), "") << window.dump();
        }
        EXPECT_EQ(window.history().find(" done, "), std::string::npos) << window.history();
        const TerminalState state = window.state();
        EXPECT_TRUE(state.cursorShown);
        EXPECT_EQ(state.regionBottom, c.height);
        expectModesGivenBack(window.file("modes"));
    });
}

// With the screen on, the same long run shows no progress line.
TEST_F(ProgramTerminalTest, AScreenReportShowsNoProgressLine) {
    Feed feed(dir_, "FEED");
    TerminalWindow window(dir_);
    window.runProgram("seq 1 40", {"FEED", "hello"});
    ASSERT_TRUE(window.waitForRow(22, "SEARCHING FOR ** HELLO **")) << window.dump();
    const auto started = std::chrono::steady_clock::now();
    bool shown = false;
    ASSERT_TRUE(feed.feedUntil(window, [&] {
        shown = shown || window.dump().find(" done, ") != std::string::npos;
        return std::chrono::steady_clock::now() - started > 1500ms;
    }));
    feed.close();
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    EXPECT_FALSE(shown);
    EXPECT_EQ(rowText(window.screen(), 23), "HELLO --NOT FOUND");
}

// A crash on a worker thread, whose descriptors need not be the program's, gives the terminal
// back as one on the main thread does. The workers move to tables of their own for the files
// of a list; the run then waits on a FIFO, so that the signal finds it going.
TEST_F(ProgramTerminalTest, ACrashOnAWorkerGivesTheTerminalBack) {
    std::string names;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "F" + std::to_string(i) + ".TXT";
        dir_.write("D/" + name, "needle " + std::to_string(i) + "\r\n");
        names += "D\\" + name + "\r\n";
    }
    dir_.write("LIST.LST", names + "FEED\r\n");
    struct Case {
        const char* label;
        int height;
        int signalNumber;
    };
    const std::vector<Case> cases{
        {"SIGSEGV, 80x25", rows, SIGSEGV},
        {"SIGABRT, 80x25", rows, SIGABRT},
        {"SIGSEGV, 80x24", 24, SIGSEGV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(dir_.path() / "done");
        std::filesystem::remove(dir_.path() / "FEED");
        const Feed feed(dir_, "FEED");
        TerminalWindow window(dir_, columns, c.height);
        window.runProgram(filledScreen, {"-LIST.LST", "needle"}, "unset NO_COLOR\nexport GLEANER_THREADS=8");
        ASSERT_TRUE(window.waitFor([&] { return window.dump().find("FILE: FEED") != std::string::npos; }))
            << window.dump();
        ASSERT_TRUE(testing::signalWorkerThread(window.programPid(), c.signalNumber));
        ASSERT_TRUE(window.waitForEnd()) << window.dump();
        EXPECT_EQ(window.exitStatus(), 128 + c.signalNumber);
        const TerminalState state = window.state();
        EXPECT_TRUE(state.cursorShown);
        EXPECT_EQ(state.regionTop, 1);
        EXPECT_EQ(state.regionBottom, c.height);
        expectModesGivenBack(window.file("modes"));
    }
}

// A stream that trickles in fills no piece for a long while, and a quiet one none at all: the
// line is drawn on time all the same while the run waits for their bytes.
TEST_F(ProgramTerminalTest, AStreamThatTricklesInShowsAProgressLine) {
    struct Case {
        const char* label;
        int height;
        std::size_t chunkSize;  // written every tenth of a second
        std::string figures;    // what the line shows of them
    };
    const std::vector<Case> cases{
        {"a kilobyte a tenth of a second, 80x25", rows, 1024, " KiB, 0 files done, "},
        {"a kilobyte a tenth of a second, 80x24", 24, 1024, " KiB, 0 files done, "},
        {"nothing, 80x25", rows, 0, "  0 B, 0 files done, 0 B/s"},
    };
    testing::checkEachAtOnce(cases, [](const Case& c) {
        SCOPED_TRACE(c.label);
        const TempDir dir;
        Feed feed(dir, "FEED");
        TerminalWindow window(dir, columns, c.height);
        window.runProgram("seq 1 40", {"FEED \"hello\" //OUT.TXT"});
        ASSERT_TRUE(feed.feedUntil(
            window,
            [&] {
                const std::string row = rowText(window.screen(), c.height);
                return showsProgress(row, "FEED") && row.find(c.figures) != std::string::npos;
            },
            c.chunkSize, 100ms))
            << window.dump();
        feed.close();
        ASSERT_TRUE(window.waitForEnd()) << window.dump();
        EXPECT_EQ(window.exitStatus(), 0);
        EXPECT_EQ(rowText(window.screen(), c.height), "") << window.dump();
    });
}

// With the screen off the first Ctrl+C waits for screen text that never comes: the line tells
// at once how to stop now, and goes on telling it while the run goes on, until a second Ctrl+C
// ends the run with the report file whole.
TEST_F(ProgramTerminalTest, CtrlCWithTheScreenOffTellsHowToStopAtOnce) {
    const std::string notice = "  Ctrl+C again to stop now";
    std::string block = "block hello";
    block.resize(70, '.');
    dir_.write("BIG.BIN", block);
    // A hole of a terabyte behind the block: minutes of reading, no room on the disk. Neither a
    // held read nor a stream can stand in: the line is drawn between pieces of a file, and a
    // Ctrl+C during a wait for a stream ends the run at once.
    std::filesystem::resize_file(dir_.path() / "BIG.BIN", 1ULL << 40);
    // Every line ended before the second Ctrl+C, each whole.
    std::string report = testing::ruleBytes;
    report.append("\r\nFILE: BIG.BIN\r\nSEARCHING FOR ** HELLO **\r\n \r\n--  ").append(block).append("\r\n");
    const std::vector<int> heights{rows, 24};
    testing::checkEachAtOnce(heights, [&](int height) {
        SCOPED_TRACE(height);
        const TempDir dir;
        std::filesystem::create_hard_link(dir_.path() / "BIG.BIN", dir.path() / "BIG.BIN");
        TerminalWindow window(dir, columns, height);
        window.runProgram("seq 1 40", {"BIG.BIN \"hello\" //OUT.TXT"});
        const auto bottom = [&] { return rowText(window.screen(), height); };
        ASSERT_TRUE(window.waitFor([&] { return showsProgress(bottom(), "BIG.BIN"); })) << window.dump();
        EXPECT_EQ(bottom().find(notice), std::string::npos);
        window.keys({"C-c"});
        ASSERT_TRUE(window.waitFor([&] { return bottom().starts_with("BIG.BIN  ") && bottom().ends_with(notice); }))
            << window.dump();
        const std::string told = bottom();
        // Later drawings, with other figures, tell it too.
        ASSERT_TRUE(window.waitFor([&] {
            const std::string now = bottom();
            return now != told && now.starts_with("BIG.BIN  ") && now.ends_with(notice);
        })) << window.dump();
        EXPECT_FALSE(window.ended());
        window.keys({"C-c"});
        ASSERT_TRUE(window.waitForEnd()) << window.dump();
        EXPECT_EQ(window.exitStatus(), 130);
        EXPECT_EQ(window.file("OUT.TXT"), report);
        EXPECT_EQ(bottom(), "") << window.dump();
        EXPECT_EQ(window.history().find(notice), std::string::npos) << window.history();
        expectModesGivenBack(window.file("modes"));
    });
}

// A terminal played by the test through a pseudo-terminal: sh runs a script on it, in a session
// of its own with the terminal as its controlling one, the program as $0 and dir as its
// directory. The test reads what the terminal is sent when it likes, or not at all.
class PlayedTerminal {
public:
    PlayedTerminal(const TempDir& dir, const std::string& script) : terminal_(posix_openpt(O_RDWR | O_NOCTTY)) {
        if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) return;
        const std::string keyboardName = ptsname(terminal_);
        winsize size{};
        size.ws_row = rows;
        size.ws_col = columns;
        ioctl(terminal_, TIOCSWINSZ, &size);
        const testing::ExecImage image({"/bin/sh", "-c", script, GLEANER_BINARY},
                                       {{"TERM", "xterm"}, {"NO_COLOR", std::nullopt}});
        shell_ = fork();
        if (shell_ == 0) {
            setsid();
            const int keyboard = open(keyboardName.c_str(), O_RDWR);
            for (int file = 0; file <= 2; ++file) dup2(keyboard, file);
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            image.run();
        }
    }
    ~PlayedTerminal() {
        if (shell_ > 0) {
            kill(shell_, SIGKILL);
            waitpid(shell_, nullptr, 0);
        }
        if (terminal_ >= 0) close(terminal_);
    }
    PlayedTerminal(const PlayedTerminal&) = delete;
    PlayedTerminal& operator=(const PlayedTerminal&) = delete;

    bool started() const { return shell_ > 0; }

    // Adds what the terminal was sent to output, waiting up to 20 ms for some; false when none came.
    bool read(std::string& output) const {
        pollfd ready{terminal_, POLLIN, 0};
        if (poll(&ready, 1, 20) <= 0) return false;
        char buffer[4096];
        const ssize_t got = ::read(terminal_, buffer, sizeof buffer);
        if (got <= 0) return false;
        output.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    // Types bytes on the keyboard.
    bool type(const std::string& bytes) const {
        return write(terminal_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // How many bytes sent to the terminal wait for the test to read them.
    int unread() const {
        int waiting = 0;
        return ioctl(terminal_, FIONREAD, &waiting) == 0 ? waiting : -1;
    }

private:
    int terminal_;
    pid_t shell_ = -1;
};

// The late answer to the cursor question: the program assumes the bottom row, and reads the
// late answer itself.
TEST(ProgramTerminalReportTest, ALateCursorReportIsReadByTheProgramAndNotLeftForTheShell) {
    TempDir dir;
    dir.write("NOTE.TXT", "hello\r\n");
    // What the shell would read next is whatever the program left in the terminal's input.
    const PlayedTerminal terminal(dir,
                                  "\"$0\" NOTE.TXT hello; stty -icanon min 0 time 3; head -c 100 > leftover; : > done");
    ASSERT_TRUE(terminal.started());
    std::string output;
    std::optional<std::chrono::steady_clock::time_point> asked;
    bool answered = false;
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!std::filesystem::exists(dir.path() / "done") && std::chrono::steady_clock::now() < until) {
        terminal.read(output);
        if (!asked && output.find("\x1b[6n") != std::string::npos) asked = std::chrono::steady_clock::now();
        if (asked && !answered && std::chrono::steady_clock::now() - *asked > 300ms) {
            ASSERT_TRUE(terminal.type("\x1b[3;1R"));
            answered = true;
        }
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(readFileBytes(dir.path() / "leftover"), "");
    // Started on the assumed bottom row, the five lines end above the cursor on row 24.
    EXPECT_NE(output.find("\x1b[24;1H\x1b[?25h"), std::string::npos) << output;
}

// A terminal whose reader stopped reading, as over a stalled link, is given back all the same:
// the screen output it holds is discarded for the sequences that show the cursor and remove
// the scroll region, which the reader finds when it reads again. A signal gives it back in its
// handler; the break, at the end of the run after its wait.
TEST(ProgramTerminalReportTest, ATerminalNoLongerReadIsGivenBackWhenReadAgain) {
    TempDir dir;
    dir.write("BIG.TXT", numberedBlocks(400000, 6));
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        std::filesystem::remove(dir.path() / "status");
        const PlayedTerminal terminal(dir,
                                      "sh -c 'echo $$ > pid; exec \"$0\" BIG.TXT hello' \"$0\"\n"
                                      "echo $? > status\nexec sleep 600\n");
        ASSERT_TRUE(terminal.started());
        std::string output;
        bool answered = false;
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (output.find("block 000100 hello") == std::string::npos && std::chrono::steady_clock::now() < until) {
            terminal.read(output);
            if (!answered && output.find("\x1b[6n") != std::string::npos) {
                ASSERT_TRUE(terminal.type("\x1b[25;1R"));
                answered = true;
            }
        }
        ASSERT_NE(output.find("block 000100 hello"), std::string::npos) << output;
        // No longer read: stalled once what waits for the reader stops growing.
        int waiting = terminal.unread();
        bool stalled = false;
        while (!stalled && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(300ms);
            const int before = std::exchange(waiting, terminal.unread());
            stalled = waiting == before && waiting > 0;
        }
        ASSERT_TRUE(stalled) << waiting;
        const auto program = static_cast<pid_t>(std::stoi(readFileBytes(dir.path() / "pid")));
        ASSERT_EQ(kill(program, signalNumber), 0);
        // The program ends while nothing is read; the shell, which tells of the signal, waits for the reader.
        while (kill(program, 0) == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
        ASSERT_NE(kill(program, 0), 0) << "the process was held";
        // The shell makes the file before it writes the status and its line end in it.
        const auto status = [&] { return readFileBytes(dir.path() / "status"); };
        while (!status().ends_with('\n') && std::chrono::steady_clock::now() < until) terminal.read(output);
        ASSERT_TRUE(status().ends_with('\n')) << status();
        EXPECT_EQ(std::stoi(status()), 128 + signalNumber);
        while (terminal.read(output)) {}
        // After the last screen output the shell may tell of the signal.
        const std::string given = output.substr(output.rfind("hello"));
        EXPECT_NE(given.find("\x1b[r"), std::string::npos) << given;
        EXPECT_NE(given.find("\x1b[?25h"), std::string::npos) << given;
    }
}

}  // namespace
}  // namespace gleaner
