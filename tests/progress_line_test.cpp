// The progress line's text and when it is due.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/progress_line.h"
#include "report/progress_meter.h"

namespace gleaner {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

TEST(ProgressLineTest, TextShowsTheNamePrintableAndTheFiguresWithinTheWidth) {
    struct Case {
        const char* label;
        std::string name;
        ProgressFigures figures;
        int columns;
        std::string text;
    };
    const std::vector<Case> cases{
        {"small figures", "NOTE.TXT", {{}, 999, 1, 0}, 80, "NOTE.TXT  999 B, 1 file done, 0 B/s"},
        {"units",
         R"(C:\LOGS\BIG.LOG)",
         {{}, 1536, 0, 5ULL << 30},
         80,
         R"(C:\LOGS\BIG.LOG  1.5 KiB, 0 files done, 5.0 GiB/s)"},
        {"bytes outside 20h..7Eh",
         "a\x1b[2Jb\xff\0"s,
         {{}, 0, 2, 0},
         80,
         R"(a\x1b[2Jb\xff\x00  0 B, 2 files done, 0 B/s)"},
        // 40 columns: 39 characters, the name's start cut away.
        {"a name too long",
         R"(C:\A\VERY\LONG\PATH\TO\THE\FILE.TXT)",
         {{}, 0, 0, 0},
         40,
         R"(...E\FILE.TXT  0 B, 0 files done, 0 B/s)"},
        // An escape is never cut in two: what does not fit whole goes.
        {"a cut before an escape", "ABCDEFGHIJ\x01XYZ", {{}, 0, 0, 0}, 36, "...XYZ  0 B, 0 files done, 0 B/s"},
        {"no room for a name", "NOTE.TXT", {{}, 0, 0, 0}, 20, "0 B, 0 files done, "},
        {"no name yet", "", {{}, 0, 0, 0}, 80, "0 B, 0 files done, 0 B/s"},
        // With a break pending the way to stop comes last, whole; the name gives way first.
        {"a break pending",
         R"(C:\LOGS\BIG.LOG)",
         {{}, 1536, 0, 0, true},
         80,
         R"(C:\LOGS\BIG.LOG  1.5 KiB, 0 files done, 0 B/s  Ctrl+C again to stop now)"},
        {"a break pending, the name cut",
         R"(C:\A\VERY\LONG\PATH\TO\THE\FILE.TXT)",
         {{}, 0, 0, 0, true},
         66,
         R"(...E\FILE.TXT  0 B, 0 files done, 0 B/s  Ctrl+C again to stop now)"},
        {"a break pending, no room for a name",
         "NOTE.TXT",
         {{}, 0, 0, 0, true},
         55,
         "0 B, 0 files done, 0 B/s  Ctrl+C again to stop now"},
        // The figures give way to the notice.
        {"a break pending, no room for the figures", "NOTE.TXT", {{}, 0, 0, 0, true}, 40, "Ctrl+C again to stop now"},
        {"a break pending, no room for the notice", "NOTE.TXT", {{}, 0, 0, 0, true}, 11, "Ctrl+C aga"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ProgressFigures figures = c.figures;
        figures.name = c.name;
        const std::string text = progressText(figures, c.columns);
        EXPECT_EQ(text, c.text);
        EXPECT_LE(text.size(), static_cast<std::size_t>(c.columns - 1));
    }
}

const ProgressMeter::Clock::time_point start{};

// A meter of a run begun at start, scanning its first file with bytes done.
ProgressMeter meterScanning(std::string_view name, std::uint64_t bytes) {
    ProgressMeter meter(start);
    meter.startFile(name);
    meter.addBytes(bytes);
    return meter;
}

TEST(ProgressMeterTest, DueAfterHalfASecondThenAtMostTenTimesASecond) {
    ProgressMeter meter = meterScanning("A.TXT", 1000);
    EXPECT_FALSE(meter.due(start + 499ms));
    std::optional<ProgressFigures> figures = meter.due(start + 500ms);
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->name, "A.TXT");
    EXPECT_EQ(figures->bytesDone, 1000U);
    EXPECT_EQ(figures->filesDone, 0U);
    EXPECT_EQ(figures->bytesPerSecond, 2000U);

    meter.startFile("B.TXT");
    meter.addBytes(500);
    EXPECT_FALSE(meter.due(start + 599ms));
    figures = meter.due(start + 600ms);
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->name, "B.TXT");
    EXPECT_EQ(figures->bytesDone, 1500U);
    EXPECT_EQ(figures->filesDone, 1U);
    EXPECT_EQ(figures->bytesPerSecond, 2500U);
    // The gap counts from the last showing, not from the last asking.
    EXPECT_FALSE(meter.due(start + 650ms));
    EXPECT_TRUE(meter.due(start + 700ms));
}

// While a piece is read its bytes in hand count, until it is scanned; the next showing is due
// at the pace of showings, and never at once after one.
TEST(ProgressMeterTest, BytesInHandCountAndTheNextShowingIsKnown) {
    ProgressMeter meter = meterScanning("PIPE", 0);
    EXPECT_EQ(meter.untilDue(start + 100ms), 400ms);
    meter.noteInHand(1000);
    std::optional<ProgressFigures> figures = meter.due(start + 500ms);
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->bytesDone, 1000U);
    EXPECT_EQ(figures->bytesPerSecond, 2000U);
    EXPECT_EQ(meter.untilDue(start + 500ms), 100ms);
    EXPECT_EQ(meter.untilDue(start + 550ms), 50ms);

    meter.addBytes(4000);
    meter.noteInHand(24);
    figures = meter.due(start + 600ms);
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->bytesDone, 4024U);
    meter.startFile("NEXT");
    EXPECT_EQ(meter.due(start + 700ms)->bytesDone, 4000U);
}

// A break that comes to be pending is shown at once, before the first showing is due or within
// the gap, and every showing after tells of it at the usual pace.
TEST(ProgressMeterTest, ABreakIsShownAtOnce) {
    ProgressMeter meter = meterScanning("BIG.BIN", 1000);
    EXPECT_FALSE(meter.due(start + 50ms));
    std::optional<ProgressFigures> figures = meter.due(start + 100ms, true);
    ASSERT_TRUE(figures);
    EXPECT_TRUE(figures->breakPending);
    EXPECT_EQ(figures->bytesPerSecond, 10000U);
    // Told at once only once: then the usual pace, the first showing's delay included.
    EXPECT_FALSE(meter.due(start + 150ms, true));
    EXPECT_EQ(meter.untilDue(start + 150ms), 350ms);
    figures = meter.due(start + 500ms, true);
    ASSERT_TRUE(figures);
    EXPECT_TRUE(figures->breakPending);
    EXPECT_FALSE(meter.due(start + 550ms, true));

    // Even before any time has passed.
    ProgressMeter atTheStart = meterScanning("BIG.BIN", 0);
    figures = atTheStart.due(start, true);
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->bytesPerSecond, 0U);
}

}  // namespace
}  // namespace gleaner
