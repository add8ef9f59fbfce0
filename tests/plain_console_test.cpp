#include "platform/console/plain_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/console/cp437_glyphs.h"
#include "platform/process/process_signals.h"
#include "report/report_channels.h"

namespace gleaner {
namespace {

// A plain console writing into an anonymous temporary file that the test reads back.
class PlainConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = std::tmpfile();
        ASSERT_NE(file_, nullptr);
        console_.emplace(fileno(file_));
    }
    void TearDown() override {
        console_.reset();
        std::fclose(file_);
    }

    std::string output() const {
        std::string bytes;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t got = pread(fileno(file_), buffer, sizeof buffer, at);
            if (got <= 0) return bytes;
            bytes.append(buffer, static_cast<std::size_t>(got));
            at += got;
        }
    }
    void put(int row, std::string_view text) { console_->writeScreenCells(row, 1, text, 7); }

    std::FILE* file_ = nullptr;
    std::optional<PlainConsole> console_;
};

TEST_F(PlainConsoleTest, StartsOnRowTwentyFourAndWritesRowsAsTheyLeave) {
    EXPECT_EQ(console_->takeOver(), (CursorPosition{24, 1}));
    EXPECT_FALSE(console_->showsPages());
    put(24, "FIRST   ");
    EXPECT_EQ(output(), "");
    console_->scrollArea(7);
    console_->placeCursor({24, 1});
    // Held for a chunk, a short while at most.
    console_->lineEnded();
    EXPECT_EQ(output(), "");
    console_->flushOutput();
    EXPECT_EQ(output(), "FIRST\n");

    // A blank row that leaves is an empty line.
    console_->scrollArea(7);
    console_->flushOutput();
    EXPECT_EQ(output(), "FIRST\n\n");

    // After a clear the cursor walks down the rows; each row it leaves is written.
    console_->clearScreen(7);
    console_->placeCursor({1, 1});
    put(1, "ONE");
    console_->placeCursor({1, 4});
    console_->placeCursor({2, 1});
    put(2, "TWO");
    console_->flushOutput();
    EXPECT_EQ(output(), "FIRST\n\nONE\n");

    // The row still in hand is written at the end, once.
    console_->giveBack({2, 4});
    console_->giveBack({2, 4});
    EXPECT_EQ(output(), "FIRST\n\nONE\nTWO\n");
}

// A chunk the output refuses while a row is written is told at the line end that follows, not
// a while later: the run must end there, not go on showing lines nobody gets.
TEST(PlainConsoleOutput, AChunkRefusedAsARowLeavesIsToldAtTheNextLineEnd) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    {
        PlainConsole console(full, false);
        console.takeOver();
        const std::string row(79, 'x');
        bool told = false;
        // Rows of 80 bytes fill the 64 KiB chunk after about 800 rows, 20 line ends.
        for (int line = 0; line < 2000 && !told; ++line) {
            // Several rows leave before a line ends, as a file's header's do.
            for (int part = 0; part < 40; ++part) {
                console.writeScreenCells(24, 1, row, 7);
                console.scrollArea(7);
            }
            console.placeCursor({24, 1});
            try {
                console.lineEnded();
            } catch (const RunError&) {
                told = true;
                EXPECT_LE(line, 21);
            }
        }
        EXPECT_TRUE(told);
    }
    close(full);
}

TEST_F(PlainConsoleTest, ABlankRowInHandAtTheEndIsNotWritten) {
    console_->takeOver();
    put(24, "LINE");
    console_->scrollArea(7);
    console_->giveBack({24, 1});
    EXPECT_EQ(output(), "LINE\n");
}

TEST_F(PlainConsoleTest, BytesShowAsTheirGlyphsAndOnlyTrailingBlanksAreCut) {
    console_->takeOver();
    put(24, std::string("\x01\x0d\x1b\x7f\xc4\xe1 x\0  ", 11));
    console_->scrollArea(7);
    console_->flushOutput();
    EXPECT_EQ(output(), "☺♪←⌂─ß x \n");
}

// Rows of plain ASCII text go out as they are: any other byte, in a whole word of the row or
// in its tail, still shows as its glyph.
TEST_F(PlainConsoleTest, EveryByteAnywhereInARowShowsAsItsGlyph) {
    console_->takeOver();
    std::string expected;
    for (const std::size_t at : {0U, 5U, 8U, 39U, 72U, 78U}) {
        for (int byte = 0; byte < 256; ++byte) {
            std::string row(static_cast<std::size_t>(screenColumns), 'a');
            row[at] = static_cast<char>(byte);
            put(24, row);
            console_->scrollArea(7);
            expected += std::string(at, 'a') + std::string(cp437Glyph(static_cast<std::uint8_t>(byte))) +
                        std::string(static_cast<std::size_t>(screenColumns) - 1 - at, 'a') + "\n";
        }
    }
    console_->flushOutput();
    EXPECT_EQ(output(), expected);
}

TEST_F(PlainConsoleTest, TheScreenChannelsRowsComeOutAsLines) {
    DosServices dos;
    ReportChannels channels(*console_, dos);
    channels.startScreen();
    channels.screenText("FILE: ");
    channels.screenText("A.TXT");
    channels.screenLineEnd();
    channels.screenText(std::string(75, '-'));
    channels.screenText("0123456789");  // does not fit: starts a line of its own
    channels.screenLineEnd();
    channels.screenText(std::string(80, '='));  // a full row: its line end leaves an empty row
    channels.screenLineEnd();
    channels.screenText(std::string(100, 'w'));  // wraps onto a second line
    channels.screenLineEnd();
    channels.screenText(" ");
    channels.screenLineEnd();
    channels.screenText(std::string(80, 'p'));  // the scroll it calls for is still pending
    channels.flushOutput();
    EXPECT_EQ(output(), "FILE: A.TXT\n" + std::string(75, '-') + "\n0123456789\n" + std::string(80, '=') + "\n\n" +
                            std::string(80, 'w') + "\n" + std::string(20, 'w') + "\n\n");
    channels.finishScreen();
    EXPECT_EQ(output(), "FILE: A.TXT\n" + std::string(75, '-') + "\n0123456789\n" + std::string(80, '=') + "\n\n" +
                            std::string(80, 'w') + "\n" + std::string(20, 'w') + "\n\n" + std::string(80, 'p') + "\n");
}

TEST(Cp437Glyph, EveryByteHasAPrintableGlyph) {
    const struct {
        std::uint8_t byte;
        std::string_view glyph;
    } cases[] = {
        {0x00, " "}, {0x01, "☺"}, {0x07, "•"}, {0x09, "○"}, {0x0a, "◙"}, {0x0d, "♪"}, {0x1a, "→"},
        {0x1b, "←"}, {0x1f, "▼"}, {0x20, " "}, {0x41, "A"}, {0x7e, "~"}, {0x7f, "⌂"}, {0x80, "Ç"},
        {0x9e, "₧"}, {0xb0, "░"}, {0xc4, "─"}, {0xda, "┌"}, {0xe0, "α"}, {0xfe, "■"}, {0xff, "\u00a0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(cp437Glyph(c.byte), c.glyph);
    }
    for (int byte = 0; byte < 256; ++byte) {
        const std::string_view glyph = cp437Glyph(static_cast<std::uint8_t>(byte));
        SCOPED_TRACE(byte);
        ASSERT_FALSE(glyph.empty());
        // No glyph is a control code of the terminal (C0, DEL, or C1 as UTF-8 C2 80..C2 9F).
        EXPECT_GE(static_cast<unsigned char>(glyph[0]), 0x20);
        EXPECT_NE(glyph[0], '\x7f');
        if (glyph.size() == 2 && glyph[0] == '\xc2') {
            EXPECT_GE(static_cast<unsigned char>(glyph[1]), 0xa0);
        }
    }
}

TEST_F(PlainConsoleTest, CtrlCRequestsABreakThenAStopAndIsGivenBack) {
    ProcessSignals::install();
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    console_->takeOver();
    EXPECT_FALSE(console_->breakRequested());
    raise(SIGINT);
    EXPECT_TRUE(console_->breakRequested());
    EXPECT_FALSE(console_->stopRequested());
    EXPECT_EQ(console_->readKey(), std::nullopt);
    raise(SIGINT);
    EXPECT_TRUE(console_->breakRequested());
    EXPECT_TRUE(console_->stopRequested());
    console_->giveBack({24, 1});
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(PlainConsoleDeathTest, AReaderThatHasGoneEndsTheRunQuietly) {
    EXPECT_EXIT(
        {
            int ends[2];
            if (pipe(ends) != 0) _exit(1);
            close(ends[0]);
            PlainConsole console(ends[1]);
            console.takeOver();
            console.writeScreenCells(24, 1, "LOST", 7);
            console.scrollArea(7);
            console.flushOutput();
            _exit(0);
        },
        ::testing::KilledBySignal(SIGPIPE), "");
}

}  // namespace
}  // namespace gleaner
