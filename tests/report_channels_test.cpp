/*
 * Checks ReportChannels on both of its outputs: the screen, on an in-memory console whose cells,
 * cursor and scroll count can be read back, and the report file, on a real file in a temporary
 * directory. The screen tests place the cursor, start the channel, send items and compare the grid
 * with the channel's own state. The file tests gather text into lines and read the file back after
 * a flush, a full chunk, a handler's write or a close, the steps that move lines from memory to
 * disk. Failures and breaks arrive as RunError and RunInterrupted exceptions.
 */
#include "report/report_channels.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "common/run_interrupted.h"
#include "platform/process/process_signals.h"
#include "support/memory_console.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

using testing::dosName;

// The screen channel on an in-memory screen whose cursor starts where a test puts it.
class ScreenChannelTest : public ::testing::Test {
protected:
    // Replaces both the console and the channel, so a loop can call it once per case and find the
    // scroll count back at zero.
    void start(CursorPosition cursor) {
        console.emplace(cursor);
        channels.emplace(*console, dos);
        channels->startScreen();
    }
    // Fills every row with its own label, so that moved rows can be told apart.
    void labelRows() {
        for (int row = 1; row <= screenRows; ++row) {
            const std::string label = "ROW " + std::to_string(row);
            console->writeScreenCells(row, 1, label, 7);
        }
    }
    // The channel's own idea of the cursor. The console keeps a separate one, which FitRuleAndWrap
    // compares with it.
    CursorPosition cursor() const { return {channels->screenState().cursorRow, channels->screenState().cursorColumn}; }
    std::string row(int r) const { return console->rowString(r); }

    // Members are destroyed in reverse order, so the channel goes first, while the console and the
    // DOS services it was built on still exist.
    DosServices dos;
    std::optional<MemoryConsole> console;
    std::optional<ReportChannels> channels;
};

TEST_F(ScreenChannelTest, StartsAtTheCursorInLightGreyWithoutClearing) {
    // The steps of start() are spelled out because the labels must be on the screen before
    // startScreen() runs; otherwise a clearing or a scroll at the start would not show.
    console.emplace(CursorPosition{5, 10});
    labelRows();
    channels.emplace(*console, dos);
    channels->startScreen();
    EXPECT_TRUE(console->takenOver());
    EXPECT_EQ(channels->screenState().attribute, 7);
    EXPECT_EQ(cursor(), (CursorPosition{5, 10}));
    channels->screenText("AB");
    EXPECT_EQ(row(5), "ROW 5    AB");
    EXPECT_EQ(row(6), "ROW 6");
    EXPECT_EQ(console->scrolls(), 0);
}

TEST_F(ScreenChannelTest, StartOnTheBottomRowScrollsOnceAndRowTwentyFiveIsNeverScrolled) {
    // Row 25 lies outside the area the channel scrolls. Starting there moves rows 1 to 24 up by
    // one, so ROW 2 lands on row 1, row 24 comes free for output and ROW 25 stays put.
    console.emplace(CursorPosition{25, 1});
    labelRows();
    channels.emplace(*console, dos);
    channels->startScreen();
    EXPECT_EQ(console->scrolls(), 1);
    EXPECT_EQ(cursor(), (CursorPosition{24, 1}));
    EXPECT_EQ(channels->currentRow(), 24);
    EXPECT_EQ(row(1), "ROW 2");
    EXPECT_EQ(row(23), "ROW 24");
    EXPECT_EQ(row(24), "");

    // Both line ends fall on row 24 and scroll. ONE is moved twice and ends on row 22, TWO once
    // and ends on row 23.
    channels->setScreenColour(2);
    channels->screenText("ONE");
    channels->screenLineEnd();
    channels->screenText("TWO");
    channels->screenLineEnd();
    EXPECT_EQ(row(22), "ONE");
    EXPECT_EQ(row(23), "TWO");
    // The new bottom row of the area is blank in the colour in force.
    EXPECT_EQ(console->grid().cell(24, 1), (ScreenCell{' ', 2}));
    EXPECT_EQ(row(25), "ROW 25");
    EXPECT_EQ(console->grid().cell(25, 1), (ScreenCell{'R', 7}));
}

// An item too long for the rest of its row starts a new line if a whole row can hold it; one
// longer than 80 bytes is written where the cursor stands. So 10 bytes at column 75 would need
// column 84 and move to row 11, while 100 bytes there split into 6, 80 and 14 and end at column 14
// of row 12.
TEST_F(ScreenChannelTest, FitRuleAndWrap) {
    const struct {
        const char* name = nullptr;
        int column = 0;
        std::size_t length = 0;
        CursorPosition first;  // where the item's first byte lands
        CursorPosition last;   // where its last byte lands
        CursorPosition after;
    } cases[] = {
        {"10 at 75 starts a new line", 75, 10, {11, 1}, {11, 10}, {11, 11}},
        {"6 at 75 fits", 75, 6, {10, 75}, {10, 80}, {11, 1}},
        {"100 at 75 wraps where it is", 75, 100, {10, 75}, {12, 14}, {12, 15}},
        {"80 at 1 fills the row", 1, 80, {10, 1}, {10, 80}, {11, 1}},
        {"80 at 2 starts a new line", 2, 80, {11, 1}, {11, 80}, {12, 1}},
        {"81 at 1 wraps one byte", 1, 81, {10, 1}, {11, 1}, {11, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start({10, c.column});
        std::string item(c.length, 'x');
        // Distinct first and last bytes show where the item begins and ends on the grid.
        item.front() = 'F';
        item.back() = 'L';
        channels->screenText(item);
        EXPECT_EQ(console->grid().cell(c.first.row, c.first.column).character, 'F');
        EXPECT_EQ(console->grid().cell(c.last.row, c.last.column).character, 'L');
        EXPECT_EQ(cursor(), c.after);
        EXPECT_EQ(console->cursor(), c.after);
        EXPECT_EQ(console->scrolls(), 0);
    }
}

TEST_F(ScreenChannelTest, EveryByteIsACellAndNoneIsActedOn) {
    start({3, 1});
    // The length is given because the text begins with a zero byte, which would otherwise end the
    // string at once. Ten bytes take ten cells, so the cursor goes from column 1 to column 11 and
    // no control byte moves it.
    const std::string bytes("\0\r\n\t\a\b\x1a\x1b\x7f\xc8", 10);
    channels->screenText(bytes);
    EXPECT_EQ(console->grid().rowText(3).substr(0, bytes.size()), bytes);
    EXPECT_EQ(cursor(), (CursorPosition{3, 11}));
}

TEST_F(ScreenChannelTest, AFullRowFollowedByALineEndLeavesAnEmptyRow) {
    start({10, 1});
    // The 80th byte already takes the cursor to row 11, column 1. The line end then moves on from
    // there, so row 11 stays empty and NEXT lands on row 12.
    channels->screenText(std::string(80, 'X'));
    channels->screenLineEnd();
    channels->screenText("NEXT");
    EXPECT_EQ(row(10), std::string(80, 'X'));
    EXPECT_EQ(row(11), "");
    EXPECT_EQ(row(12), "NEXT");
}

// Filling column 80 of row 24 does not scroll yet: the channel notes the scroll as pending and
// reports the cursor at column 1. The next item carries it out, one scroll in all, and the full
// row moves to row 23. A line end carries it out and then scrolls for itself, two in all, and the
// full row moves to row 22.
TEST_F(ScreenChannelTest, AnItemEndingTheBottomRowScrollsOnlyWithTheNextOutput) {
    const struct {
        const char* name;
        bool lineEnd;  // a line end follows, else another item
        int rowOfFull;
        int scrolls;
    } cases[] = {
        {"next item", false, 23, 1},
        {"line end", true, 22, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start({24, 71});
        channels->screenText("0123456789");
        EXPECT_TRUE(channels->screenState().scrollPending);
        EXPECT_EQ(channels->currentRow(), 24);
        EXPECT_EQ(cursor(), (CursorPosition{24, 1}));
        EXPECT_EQ(console->scrolls(), 0);
        EXPECT_EQ(console->grid().cell(24, 80).character, '9');
        // An empty item is no output, so it must leave the pending scroll alone.
        channels->screenText("");
        EXPECT_EQ(console->scrolls(), 0);

        if (c.lineEnd) {
            channels->screenLineEnd();
        } else {
            channels->screenText("A");
            EXPECT_EQ(row(24), "A");
        }
        EXPECT_FALSE(channels->screenState().scrollPending);
        EXPECT_EQ(console->grid().cell(c.rowOfFull, 80).character, '9');
        EXPECT_EQ(console->scrolls(), c.scrolls);
    }
}

TEST_F(ScreenChannelTest, ALongItemOnTheBottomRowScrollsAsItWraps) {
    start({24, 1});
    // At 100 bytes the item is longer than a row, so it wraps in place: 80 bytes fill row 24, one
    // scroll lifts them to row 23, and the other 20 leave the cursor at column 21.
    channels->screenText(std::string(80, 'a') + std::string(20, 'b'));
    EXPECT_EQ(row(23), std::string(80, 'a'));
    EXPECT_EQ(row(24), std::string(20, 'b'));
    EXPECT_EQ(cursor(), (CursorPosition{24, 21}));
    EXPECT_EQ(console->scrolls(), 1);
}

TEST_F(ScreenChannelTest, TabWritesBlanksInTheColourAndEndsTheLineWhenPastTheColumn) {
    start({10, 1});
    channels->setScreenColour(9);
    channels->screenText("|");
    // From column 2, the blanks fill columns 2 to 30 in colour 9. A tab to the column the cursor
    // is already in does nothing. A tab to column 10 from column 31 ends the line first and then
    // blanks columns 1 to 9 of row 11.
    channels->screenTab(31);
    EXPECT_EQ(cursor(), (CursorPosition{10, 31}));
    EXPECT_EQ(console->grid().cell(10, 30), (ScreenCell{' ', 9}));
    channels->screenTab(31);
    EXPECT_EQ(cursor(), (CursorPosition{10, 31}));
    channels->screenTab(10);
    EXPECT_EQ(cursor(), (CursorPosition{11, 10}));
    EXPECT_EQ(console->grid().cell(11, 9), (ScreenCell{' ', 9}));
    channels->screenText("X");
    EXPECT_EQ(console->grid().cell(11, 10), (ScreenCell{'X', 9}));
}

TEST_F(ScreenChannelTest, ClearBlanksAllRowsAndGoesHome) {
    start({24, 71});
    labelRows();
    channels->setScreenColour(3);
    // Fills row 24 to its last column, so a scroll is pending when the screen is cleared. The
    // clear must drop it, or TOP would be scrolled off row 1.
    channels->screenText("0123456789");
    channels->clearScreen();
    EXPECT_EQ(cursor(), (CursorPosition{1, 1}));
    EXPECT_FALSE(channels->screenState().scrollPending);
    for (int r = 1; r <= screenRows; ++r) EXPECT_EQ(console->grid().cell(r, 1), (ScreenCell{' ', 3})) << r;
    channels->screenText("TOP");
    EXPECT_EQ(row(1), "TOP");
    EXPECT_EQ(console->scrolls(), 0);
}

TEST_F(ScreenChannelTest, ABreakEndsTheRunBeforeAnItemIsWritten) {
    start({10, 1});
    // Keys typed ahead of the break must not keep it from being noticed.
    console->typeKeys("abc");
    console->pressBreak();
    try {
        channels->screenText("LOST");
        FAIL() << "no end of run";
    } catch (const RunInterrupted&) {}
    EXPECT_EQ(row(10), "");
    EXPECT_EQ(cursor(), (CursorPosition{10, 1}));
    // Only the text items test the break.
    channels->screenLineEnd();
    EXPECT_EQ(cursor(), (CursorPosition{11, 1}));
}

TEST_F(ScreenChannelTest, FinishGivesTheScreenBackOnceAtTheChannelsCursor) {
    start({24, 71});
    // Leaves a scroll pending. Finishing does not carry it out: the console's cursor goes to row
    // 24, column 1, where the channel's stands.
    channels->screenText("0123456789");
    channels->finishScreen();
    EXPECT_TRUE(console->givenBack());
    EXPECT_EQ(console->cursor(), (CursorPosition{24, 1}));
    // Moves the cursor away, so that a second finish that placed it again would show.
    console->placeCursor({3, 3});
    channels->finishScreen();
    EXPECT_EQ(console->cursor(), (CursorPosition{3, 3}));
}

class ReportFileTest : public ::testing::Test {
protected:
    ReportFileTest() : channels(console, dos) {}

    std::filesystem::path reportPath() const { return dir.path() / "REPORT.TXT"; }
    void open() { channels.openReportFile(dosName(reportPath())); }
    void writeLine(std::string_view text) {
        channels.fileText(text);
        channels.fileLineEnd();
    }
    // Reads the file from disk, so lines still gathered in the channel do not appear in it.
    std::string report() const { return testing::readFileBytes(reportPath()); }
    // Returns the number of the error that opening the name raises, or 0 if the open succeeds.
    std::uint16_t refusal(const std::string& name) {
        try {
            channels.openReportFile(name);
        } catch (const RunError& error) {
            return error.errorNumber;
        }
        return 0;
    }

    // Members are built in this order, so the console and the DOS services exist before the
    // channel that takes them. On the way out the channel goes first and the directory last.
    testing::TempDir dir;
    MemoryConsole console;
    DosServices dos;
    ReportChannels channels;
};

TEST_F(ReportFileTest, AMissingFileIsCreatedAndASecondRunAppends) {
    open();
    EXPECT_TRUE(std::filesystem::exists(reportPath()));
    writeLine("FIRST RUN");
    channels.closeReportFile();
    channels.closeReportFile();

    ReportChannels second(console, dos);
    // The lower-case name must find the REPORT.TXT of the first run. The directory count of 1 at
    // the end shows that no second file was made.
    second.openReportFile(dosName(dir.path() / "report.txt"));
    second.fileText("SECOND");
    second.fileLineEnd();
    second.closeReportFile();
    EXPECT_EQ(report(), "FIRST RUN\r\nSECOND\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The lookup ignores case, so the name goes to the file system as typed, not in capitals.
TEST_F(ReportFileTest, ACreatedFileTakesTheCaseTyped) {
    channels.openReportFile(dosName(dir.path() / "Mixed Case.txt"));
    channels.closeReportFile();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"Mixed Case.txt"});
}

// A run of Ctrl+Z bytes (1Ah) at the very end is cut off before the report is added; one with data
// after it stays. Only the last 256 bytes are looked at, so of 300 marks at the end 44 remain.
// Eight marks are more than the five bytes of NEW and its line end, so writing over them without
// cutting would leave some behind.
TEST_F(ReportFileTest, TheReportStartsAtATrailingRunOfCtrlZAndNowhereEarlier) {
    const std::string a300(300, 'a');
    // Some literals are split after \x1a because a following B would be read as another hex digit
    // of the escape.
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"empty file", "", "NEW\r\n"},
        {"plain text", "OLD\r\n", "OLD\r\nNEW\r\n"},
        {"one mark at the end", "OLD\r\n\x1a", "OLD\r\nNEW\r\n"},
        {"marks longer than the line", "OLD" + std::string(8, '\x1a'), "OLDNEW\r\n"},
        {"only marks", "\x1a\x1a", "NEW\r\n"},
        {"a mark followed by data", "OLD\x1aMORE",
         "OLD\x1aMORE"
         "NEW\r\n"},
        {"a mark followed by data and a mark",
         "A\x1a"
         "B\x1a",
         "A\x1a"
         "BNEW\r\n"},
        {"a mark beyond the last 256 bytes", "\x1a" + a300, "\x1a" + a300 + "NEW\r\n"},
        {"marks from beyond the last 256 bytes", a300 + std::string(300, '\x1a'),
         a300 + std::string(44, '\x1a') + "NEW\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("REPORT.TXT", c.before);
        ReportChannels run(console, dos);
        run.openReportFile(dosName(reportPath()));
        run.fileText("NEW");
        run.fileLineEnd();
        run.closeReportFile();
        EXPECT_EQ(report(), c.after);
    }
}

TEST_F(ReportFileTest, EndedLinesReachTheFileWholeAtAFlushAndAtTheClose) {
    dir.write("REPORT.TXT", "OLD\r\n");
    open();
    channels.fileText("--  ");
    channels.fileText("");
    channels.fileText(std::string("a\0\x1a\xc8", 4));
    channels.fileLineEnd();
    channels.fileText("");
    channels.fileLineEnd();
    EXPECT_EQ(report(), "OLD\r\n") << "gathered, not yet written";
    channels.flushOutput();
    // The length counts 5 bytes of OLD and its line end, 4 of dashes and blanks, 4 of data and 4
    // for two line ends, 17 in all. It is needed because the text holds a zero byte.
    const std::string twoLines = std::string("OLD\r\n--  a\0\x1a\xc8\r\n\r\n", 17);
    EXPECT_EQ(report(), twoLines);
    // With nothing gathered since the last flush, this one must add nothing.
    channels.flushOutput();
    channels.fileText("IN HAND");
    EXPECT_EQ(report(), twoLines);
    channels.fileLineEnd();
    channels.closeReportFile();
    EXPECT_EQ(report(), twoLines + "IN HAND\r\n");
}

// Lines are written in chunks of 64 KiB, each ending on a line end; a line longer than a chunk
// is written on its own.
TEST_F(ReportFileTest, LinesAreWrittenInChunksOfWholeLines) {
    open();
    const std::string line = std::string(98, 'x') + "\r\n";
    // Each line is 100 bytes with its line end, so 655 of them make 65500 bytes. One more would
    // make 65600, over the 65536 of a chunk, so the first 655 are written when the next line
    // comes.
    constexpr std::size_t perChunk = 65536 / 100;
    for (std::size_t i = 0; i < perChunk; ++i) writeLine(std::string(98, 'x'));
    EXPECT_EQ(report(), "");
    writeLine(std::string(98, 'y'));
    std::string expected;
    for (std::size_t i = 0; i < perChunk; ++i) expected += line;
    EXPECT_EQ(report(), expected);

    const std::string longLine(70000, 'L');
    // The gathered y line must reach the file ahead of the long one to keep the order, and both
    // are there without a flush.
    writeLine(longLine);
    expected += std::string(98, 'y') + "\r\n" + longLine + "\r\n";
    EXPECT_EQ(report(), expected);
    writeLine("LAST");
    channels.closeReportFile();
    EXPECT_EQ(report(), expected + "LAST\r\n");
}

// The file-size limit stops a chunk part way, as a full disk would: the file keeps the lines
// written whole, the rest is lost, and error 61 comes once the file is closed.
TEST_F(ReportFileTest, AChunkCutShortByAFullDiskLeavesItsWholeLines) {
    dir.write("REPORT.TXT", "OLD\r\n");
    open();
    for (int i = 0; i < 20; ++i) writeLine(std::string(48, static_cast<char>('a' + i)));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit lowered = saved;
    // Room for the 5 bytes already in the file, seven lines of 50 bytes and half of the eighth.
    // The write stops at byte 380, and the file must be cut back to the 355 bytes that end on a
    // whole line.
    lowered.rlim_cur = 5 + 50 * 7 + 25;
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    std::uint16_t error = 0;
    try {
        channels.closeReportFile();
    } catch (const RunError& failure) {
        error = failure.errorNumber;
    }
    // Only the soft limit was lowered, so it can be raised again. That happens before the checks,
    // so the limit holds for the close alone.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(error, errors::diskFull);
    EXPECT_FALSE(channels.reportFileOpen()) << "closed all the same";
    std::string expected = "OLD\r\n";
    for (int i = 0; i < 7; ++i) expected += std::string(48, static_cast<char>('a' + i)) + "\r\n";
    EXPECT_EQ(report(), expected);
}

// Lines the screen shows before their report-file lines end, as a file's header is: a handler
// that writes the report's lines (as at Ctrl+Z) writes them too, and each is in the file once,
// in its place, whoever writes it; also across chunks, lines that outgrow the room kept beside a
// chunk, and a line longer than one. The close writes those that never ended.
TEST_F(ReportFileTest, LinesTheScreenShowedAreInTheFileOnceWhoeverWritesThem) {
    struct Group {
        std::size_t lines;
        std::size_t size;
    };
    std::vector<Group> groups(400);
    // With line ends, these 400 groups come to 53600 bytes, less than a chunk. The two put in at
    // index 300 add 12008 and 70002, which brings in the chunk limit and a line longer than a
    // chunk.
    for (std::size_t i = 0; i < groups.size(); ++i) groups[i] = i % 2 == 0 ? Group{4, 40} : Group{1, 98};
    groups.insert(groups.begin() + 300, {{4, 3000}, {1, 70000}});
    // A handler writes after every line shown, or now and then after lines ended.
    for (const bool afterEachShown : {true, false}) {
        SCOPED_TRACE(afterEachShown ? "after each line shown" : "after lines ended");
        std::filesystem::remove(reportPath());
        open();
        std::string shown;  // every line shown so far, as the file is to hold it
        const auto handlerWrites = [&] {
            // Calls what a handler would call, without raising a signal. The file must then hold
            // each line shown so far, those not yet ended by fileLineEnd() included.
            ProcessSignals::pendingOutput().writeOut();
            EXPECT_EQ(report(), shown);
        };
        for (std::size_t g = 0; g < groups.size(); ++g) {
            std::vector<std::string> texts;
            for (std::size_t i = 0; i < groups[g].lines; ++i) {
                texts.emplace_back(groups[g].size, static_cast<char>('a' + (g + i) % 26));
                // The text is handed over in two pieces, which must come out in the file as one
                // line.
                channels.screenLineEndShowing({texts.back().substr(0, 2), texts.back().substr(2)});
                shown += texts.back() + "\r\n";
                if (afterEachShown) handlerWrites();
            }
            // Ends the same lines in the report after they were shown. Those a handler has already
            // written must not be written again.
            for (const std::string& text : texts) writeLine(text);
            if (!afterEachShown && g % 50 == 0) handlerWrites();
        }
        // This line is shown but never ended in the report, so only the close can write it.
        channels.screenLineEndShowing({"LAST ", "SHOWN"});
        shown += "LAST SHOWN\r\n";
        channels.closeReportFile();
        EXPECT_EQ(report(), shown);
    }
}

// Two runs with the report file open at once: each chunk lands after whatever the other wrote,
// and neither writes over the other's lines or cuts them.
TEST_F(ReportFileTest, RunsAppendingAtOnceKeepEachOthersLines) {
    dir.write("REPORT.TXT", "OLD\r\n\x1a");
    open();
    ReportChannels other(console, dos);
    // Both runs are open before either writes. SECOND 1 must therefore go to the end as it is at
    // that moment, after FIRST 1, and not to the end found at the open.
    other.openReportFile(dosName(reportPath()));
    writeLine("FIRST 1");
    channels.flushOutput();
    other.fileText("SECOND 1");
    other.fileLineEnd();
    other.flushOutput();
    writeLine("FIRST 2");
    other.fileText("SECOND 2");
    other.fileLineEnd();
    // FIRST 2 and SECOND 2 are both still gathered here, so the order of the two closes decides
    // their order in the file.
    channels.closeReportFile();
    other.closeReportFile();
    EXPECT_EQ(report(), "OLD\r\nFIRST 1\r\nSECOND 1\r\nFIRST 2\r\nSECOND 2\r\n");
}

// While another run holds the file's lock, the end mark is neither read nor cut; the break key
// ends the wait, and the run with it.
TEST_F(ReportFileTest, TheEndMarkWaitsForTheLockAndTheBreakEndsTheWait) {
    const std::string before = "OLD\r\n\x1a";
    dir.write("REPORT.TXT", before);
    // A flock lock belongs to the open file and not to the process, so this separate open shuts
    // out the channel's own even within one process.
    const int holder = ::open(reportPath().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    ProcessSignals::takeBreakKey();
    // The press is noted before the open because the lock is let go only after it; without a press
    // the open would go on waiting.
    ProcessSignals::notePress();
    bool ended = false;
    try {
        open();
    } catch (const RunInterrupted&) {
        ended = true;
    }
    close(holder);
    ProcessSignals::takeBreakKey();  // clears the press
    ProcessSignals::giveBreakKeyBack();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(channels.reportFileOpen());
    EXPECT_EQ(report(), before);
}

TEST_F(ReportFileTest, UnusableNamesAreRefusedBeforeTheFileSystemIsAsked) {
    // The wildcards and the empty name give one error, device names in upper, lower or mixed case
    // another. The last two cases depend on what the path leads to: a character device, and a
    // directory that does not exist.
    const struct {
        std::string name;
        std::uint16_t error;
    } cases[] = {
        {"", errors::badFileName},
        {"C:\\OUT*.TXT", errors::badFileName},
        {"C:\\OUT?.TXT", errors::badFileName},
        {"lpt1:x", errors::badFileMode},
        {"SCRN:", errors::badFileMode},
        {"null:report", errors::badFileMode},
        {"Com4:", errors::badFileMode},
        {"C:\\dev\\null", errors::badFileMode},  // a character device, found by the open
        {dosName(dir.path() / "NO" / "OUT.TXT"), errors::pathNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.name), c.error);
        EXPECT_FALSE(channels.reportFileOpen());
    }
}

TEST_F(ReportFileTest, TheReportFileIsKnownWhateverNameReachesIt) {
    dir.write("OTHER.TXT", "");
    // The link points to a file that does not exist yet. Creating a file through it makes
    // REPORT.TXT itself, which open() then reaches by its own name, so the two must be matched by
    // the file behind them and not by name.
    std::filesystem::create_symlink("REPORT.TXT", dir.path() / "LINK.TXT");
    const FileNumber link = dos.createFile(dosName(dir.path() / "LINK.TXT"));
    const FileNumber other = dos.openExisting(dosName(dir.path() / "OTHER.TXT"), FileAccess::readOnly);
    EXPECT_FALSE(channels.reportFileOpen());
    EXPECT_FALSE(channels.isReportFile(link));
    open();
    EXPECT_TRUE(channels.reportFileOpen());
    EXPECT_TRUE(channels.isReportFile(link));
    EXPECT_TRUE(channels.writesTo(link));
    EXPECT_FALSE(channels.isReportFile(other));
    channels.closeReportFile();
    EXPECT_FALSE(channels.reportFileOpen());
    // The link's file is still open here, but with the report closed it no longer counts as the
    // report file.
    EXPECT_FALSE(channels.isReportFile(link));
    dos.files().closeAll();
}

}  // namespace
}  // namespace gleaner
