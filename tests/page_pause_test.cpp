/*
 * Checks when report output stops for a key and what that stop leaves on the screen. The fixture
 * chains a console held in memory, the report channels over it and the pause over the channels;
 * each line written is followed by a page check, which waits for a key once the cursor has come to
 * row 24. A test must call start before it types keys or writes, as the three objects do not exist
 * until then. The last test builds the same chain over a plain console.
 */
#include "report/page_pause.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "common/run_interrupted.h"
#include "platform/console/plain_console.h"
#include "platform/process/process_signals.h"
#include "support/memory_console.h"

namespace gleaner {
namespace {

RunOptions pausing() {
    RunOptions options;
    options.pauseMode = true;
    return options;
}

class PagePauseTest : public ::testing::Test {
protected:
    // Builds from the console up, as each object is given the one before it. A test may call it
    // again for a fresh screen, and the count of key waits then starts again at zero.
    void start(CursorPosition cursor) {
        console.emplace(cursor);
        channels.emplace(*console, dos);
        pause.emplace(options, *channels);
        channels->startScreen();
    }
    // One report line followed by the check, as the scanner writes it.
    void line(std::string_view text) {
        channels->screenText(text);
        channels->screenLineEnd();
        pause->pageCheck();
    }
    // Tells whether the check after this line raised RunInterrupted; any other exception passes
    // through and fails the test.
    bool ended(std::string_view text) {
        try {
            line(text);
        } catch (const RunInterrupted&) {
            return true;
        }
        return false;
    }

    RunOptions options = pausing();
    DosServices dos;
    std::optional<MemoryConsole> console;
    std::optional<ReportChannels> channels;
    std::optional<PagePause> pause;
};

TEST_F(PagePauseTest, PausesOnlyWhenALineLeavesTheCursorOnRowTwentyFour) {
    start({22, 1});
    line("ROW 22");
    EXPECT_EQ(channels->currentRow(), 23);
    EXPECT_EQ(console->keyWaits(), 0);
    // Queued ahead, because the wait happens inside the next call of line.
    console->typeKeys("k");
    line("ROW 23");
    EXPECT_EQ(console->keyWaits(), 1);
    EXPECT_EQ(channels->currentRow(), 1);
}

TEST_F(PagePauseTest, EachPauseTakesOneKeyAndClearsTheScreen) {
    start({25, 1});
    console->typeKeys("ab");
    channels->setScreenColour(2);
    line("FIRST");
    EXPECT_EQ(console->keyWaits(), 1);
    // The cleared cells take the colour in use, 2 here, not the default 7.
    for (int r = 1; r <= screenRows; ++r) EXPECT_EQ(console->grid().cell(r, 1), (ScreenCell{' ', 2})) << r;
    EXPECT_EQ(channels->screenState().cursorRow, 1);
    EXPECT_EQ(channels->screenState().cursorColumn, 1);

    // After a clear the next pause comes 23 rows on; a wrapped line takes two of them.
    line(std::string(100, 'w'));
    // The wrapped line filled rows 1 and 2, so these 20 lines fill rows 3 to 22 and leave the
    // cursor on row 23, one short of a pause.
    for (int n = 3; n < 23; ++n) line("LINE");
    EXPECT_EQ(console->keyWaits(), 1);
    line("LAST");
    EXPECT_EQ(console->keyWaits(), 2);
    EXPECT_EQ(channels->currentRow(), 1);
}

TEST_F(PagePauseTest, TheBreakKeyEndsThePauseAndLeavesThePromptShowing) {
    const struct {
        const char* name;
        bool pressedBefore;
    } cases[] = {{"during the wait", false}, {"before the wait", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start({23, 1});
        channels->setScreenColour(3);
        // Written out by hand, so that the break falls between the line's end and the check.
        if (c.pressedBefore) {
            channels->screenText("LAST");
            channels->screenLineEnd();
            console->pressBreak();
            EXPECT_THROW(pause->pageCheck(), RunInterrupted);
        } else {
            console->typeKeys("\x03");
            EXPECT_TRUE(ended("LAST"));
        }
        EXPECT_EQ(console->keyWaits(), 1);
        EXPECT_EQ(console->rowString(23), "LAST");
        // The prompt's 25 characters stand in columns 27 to 51; the cells on either side keep
        // attribute 7.
        EXPECT_EQ(console->rowString(25), std::string(26, ' ') + "Press any key to continue");
        EXPECT_EQ(console->grid().cell(25, 26), (ScreenCell{' ', 7}));
        for (int column = 27; column <= 51; ++column) EXPECT_EQ(console->grid().cell(25, column).attribute, 14);
        EXPECT_EQ(console->grid().cell(25, 52), (ScreenCell{' ', 7}));
        EXPECT_EQ(console->cursor(), (CursorPosition{24, 1}));
        // The prompt's own colour, 14, has not replaced the one the report was using.
        EXPECT_EQ(channels->screenState().attribute, 3);
    }
}

TEST_F(PagePauseTest, WithoutThePauseOptionNothingHappens) {
    options.pauseMode = false;
    start({25, 1});
    for (int n = 0; n < 60; ++n) line("LINE");
    EXPECT_EQ(console->keyWaits(), 0);
    EXPECT_EQ(console->rowString(23), "LINE");
    EXPECT_EQ(console->rowString(25), "");
}

TEST(PagePausePlain, PlainOutputNeverPauses) {
    // Without the handler, the SIGINT raised below would end the test process.
    ProcessSignals::install();
    const int devNull = open("/dev/null", O_WRONLY);
    ASSERT_GE(devNull, 0);
    {
        PlainConsole console(devNull);
        DosServices dos;
        ReportChannels channels(console, dos);
        const RunOptions options = pausing();
        PagePause pause(options, channels);
        channels.startScreen();
        channels.screenText("LINE");
        channels.screenLineEnd();
        // Row 24 is where a paging console would pause, so the check below is a real one.
        ASSERT_EQ(channels.currentRow(), 24);
        // A key wait would end at once on the pending break; none may happen.
        raise(SIGINT);
        EXPECT_NO_THROW(pause.pageCheck());
        EXPECT_EQ(channels.currentRow(), 24);
        channels.finishScreen();
    }
    close(devNull);
}

}  // namespace
}  // namespace gleaner
