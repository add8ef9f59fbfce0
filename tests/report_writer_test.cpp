#include "report/report_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/run_interrupted.h"
#include "common/run_state.h"
#include "support/memory_console.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

using namespace std::string_literals;

const std::string& rule = testing::ruleBytes;

// A writer over the in-memory console, with the files on drive D: (the temporary directory).
struct Rig {
    explicit Rig(const testing::TempDir& dir, CursorPosition start = {1, 1})
        : console(start), dos({{'D', dir.path().string()}}) {
        channels.startScreen();
        state.searchPhrase = "PHRASE";
    }

    // One file's report as a scan hands it on; answers whether a key was waited for in the header.
    bool report(const std::string& name, const std::vector<std::string>& blocks) {
        const bool headerWaited = writer.fileStarted(name);
        for (const std::string& block : blocks) writer.blockFound(block);
        writer.fileEnded(!blocks.empty());
        return headerWaited;
    }

    void reportTo(const std::string& name) {
        state.options.toFile = true;
        channels.openReportFile(name);
    }

    // Closes the files as the end of the run does: the report's last lines are written then.
    void end() {
        channels.closeReportFile();
        dos.files().closeAll();
    }

    MemoryConsole console;
    DosServices dos;
    RunState state;
    ReportChannels channels{console, dos};
    PagePause pause{state.options, channels};
    ReportWriter writer{state, channels, pause};
};

// The text of match line i: "phrase i" filled out with dots to a block.
std::string block(int i) {
    std::string text = "phrase " + std::to_string(i);
    text.resize(70, '.');
    return text;
}

std::vector<std::string> blocks(int count) {
    std::vector<std::string> all;
    for (int i = 1; i <= count; ++i) all.push_back(block(i));
    return all;
}

std::string headerLines(const std::string& name, const std::string& phrase) {
    return rule + "\r\nFILE: " + name + "\r\nSEARCHING FOR ** " + phrase + " **\r\n \r\n";
}

class ReportWriterTest : public ::testing::Test {
protected:
    testing::TempDir dir_;
};

// A run of cells that should show text in one attribute.
struct Span {
    int row;
    int column;
    std::string text;
    std::uint8_t attribute;
};

void expectSpans(const MemoryConsole& screen, const std::vector<Span>& spans) {
    for (const Span& span : spans) {
        SCOPED_TRACE("row " + std::to_string(span.row) + " column " + std::to_string(span.column));
        for (std::size_t i = 0; i < span.text.size(); ++i) {
            const ScreenCell& cell = screen.grid().cell(span.row, span.column + static_cast<int>(i));
            EXPECT_EQ(cell.character, static_cast<std::uint8_t>(span.text[i])) << "at offset " << i;
            EXPECT_EQ(cell.attribute, span.attribute) << "at offset " << i;
        }
    }
}

TEST_F(ReportWriterTest, ScreenLinesAndTheirColours) {
    Rig rig(dir_);
    rig.state.options.textColour = 3;
    rig.report("d:\\data.txt", {block(1), "aPhrase\0\x1a\x0f\x1f end"s});
    rig.report("D:\\OTHER.TXT", {});

    expectSpans(rig.console, {
                                 {1, 1, rule, 2},
                                 {2, 1, "FILE: D:\\DATA.TXT", 9},
                                 {3, 1, "SEARCHING FOR ** PHRASE **", 9},
                                 {4, 1, " ", 3},
                                 {5, 1, "--  ", 14},
                                 {5, 5, block(1), 3},
                                 {6, 1, "--  ", 14},
                                 {6, 5, "aPhrase\0\x1a\x0f\x1f end"s, 3},
                                 {7, 1, rule, 2},
                                 {8, 1, "FILE: D:\\OTHER.TXT", 9},
                                 {11, 1, "PHRASE --NOT FOUND", 3},
                             });
    EXPECT_EQ(rig.console.rowString(12), "");
    EXPECT_EQ(rig.channels.screenState().attribute, 3);
}

TEST_F(ReportWriterTest, TheReportFileByteForByte) {
    Rig rig(dir_);
    rig.reportTo("D:\\REPORT.TXT");
    rig.report("d:\\data.txt", {"abcd phrase\x1a" + std::string(56, '.'), " Phrase \xC8"});
    rig.report("D:\\EMPTY.TXT", {});
    rig.state.searchPhrase = "";
    rig.report("D:\\EMPTY.TXT", {});
    rig.end();

    const std::string expected = headerLines("D:\\DATA.TXT", "PHRASE") + "--  abcd phrase\x1a" + std::string(56, '.') +
                                 "\r\n--   Phrase \xC8\r\n" + headerLines("D:\\EMPTY.TXT", "PHRASE") +
                                 "PHRASE --NOT FOUND\r\n" + headerLines("D:\\EMPTY.TXT", "") + " --NOT FOUND\r\n";
    EXPECT_EQ(testing::readFileBytes(dir_.path() / "REPORT.TXT"), expected);
}

TEST_F(ReportWriterTest, WhichChannelGetsTheReport) {
    struct Row {
        const char* label;
        bool screenOff;
        bool toFile;
    };
    for (const Row row :
         {Row{"screen only", false, false}, Row{"screen and file", false, true}, Row{"file only", true, true}}) {
        SCOPED_TRACE(row.label);
        testing::TempDir dir;
        Rig rig(dir);
        rig.state.options.screenOff = row.screenOff;
        if (row.toFile) rig.reportTo("D:\\REPORT.TXT");
        rig.report("D:\\DATA.TXT", {"a phrase"});
        rig.report("D:\\NONE.TXT", {});
        rig.end();

        const std::string report = headerLines("D:\\DATA.TXT", "PHRASE") + "--  a phrase\r\n" +
                                   headerLines("D:\\NONE.TXT", "PHRASE") + "PHRASE --NOT FOUND\r\n";
        EXPECT_EQ(std::filesystem::exists(dir.path() / "REPORT.TXT"), row.toFile);
        if (row.toFile) {
            EXPECT_EQ(testing::readFileBytes(dir.path() / "REPORT.TXT"), report);
        }
        EXPECT_EQ(rig.console.rowString(5), row.screenOff ? "" : "--  a phrase");
        EXPECT_EQ(rig.console.rowString(10), row.screenOff ? "" : "PHRASE --NOT FOUND");
        EXPECT_EQ(rig.channels.currentRow(), row.screenOff ? 1 : 11);
    }
}

TEST_F(ReportWriterTest, PagePauses) {
    struct Row {
        const char* label;
        CursorPosition start;
        std::string shown;  // the name in the header; 100 bytes wrap onto two rows
        int matches;
        int keyWaits;
        bool headerWaited;
        std::string firstRowAtEnd;
    };
    const std::string longName(100, 'N');
    const std::vector<Row> rows = {
        {"run started on row 25 pauses after the rule", {25, 1}, "D:\\M.TXT", 1, 1, true, "FILE: D:\\M.TXT"},
        {"23 rows from row 1: no pause yet at 22", {1, 1}, "D:\\M.TXT", 18, 0, false, rule},
        {"23 rows from row 1: pause at 23", {1, 1}, "D:\\M.TXT", 19, 1, false, ""},
        {"23 rows after a clear", {1, 1}, "D:\\M.TXT", 19 + 23 + 2, 2, false, "--  " + block(43)},
        {"a wrapped line takes two rows: 22", {1, 1}, longName, 17, 0, false, rule},
        {"a wrapped line takes two rows: 23", {1, 1}, longName, 18, 1, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        testing::TempDir dir;
        Rig rig(dir, row.start);
        rig.state.options.pauseMode = true;
        rig.console.typeKeys("abcdef");
        EXPECT_EQ(rig.report(row.shown, blocks(row.matches)), row.headerWaited);
        EXPECT_EQ(rig.console.keyWaits(), row.keyWaits);
        EXPECT_EQ(rig.console.rowString(1), row.firstRowAtEnd);
    }
}

// The report file is complete whenever the program waits for a key, and is written at no
// other time but the close (its lines being far fewer than a chunk).
TEST_F(ReportWriterTest, TheReportFileHoldsEveryEndedLineAtEachKeyWait) {
    Rig rig(dir_);
    rig.state.options.pauseMode = true;
    rig.reportTo("D:\\REPORT.TXT");
    rig.console.typeKeys("ab");
    const auto reportOf = [](int matches) {
        std::string report = headerLines("D:\\M.TXT", "PHRASE");
        for (int i = 1; i <= matches; ++i) report += "--  " + block(i) + "\r\n";
        return report;
    };
    rig.writer.fileStarted("D:\\M.TXT");
    // A match's screen line comes before its file line: the pause after the 19th match line
    // on the screen finds 18 in the file, the one after the 42nd finds 41.
    std::vector<int> waitedAfter;
    for (int i = 1; i <= 60; ++i) {
        if (!rig.writer.blockFound(block(i))) continue;
        waitedAfter.push_back(i);
        EXPECT_EQ(testing::readFileBytes(dir_.path() / "REPORT.TXT"), reportOf(i - 1)) << "after match " << i;
    }
    rig.writer.fileEnded(true);
    EXPECT_EQ(waitedAfter, (std::vector<int>{19, 42}));
    EXPECT_EQ(rig.console.keyWaits(), 2);
    EXPECT_EQ(testing::readFileBytes(dir_.path() / "REPORT.TXT"), reportOf(41));
    rig.end();
    EXPECT_EQ(testing::readFileBytes(dir_.path() / "REPORT.TXT"), reportOf(60));
}

TEST_F(ReportWriterTest, WithoutPauseModeNoPageStops) {
    Rig rig(dir_, {25, 1});
    rig.report("D:\\M.TXT", blocks(60));
    EXPECT_EQ(rig.console.keyWaits(), 0);
    EXPECT_EQ(rig.console.rowString(23), "--  " + block(60));
}

TEST_F(ReportWriterTest, TheNotFoundLineIsNotFollowedByAPageCheck) {
    Rig rig(dir_, {19, 1});
    rig.state.options.pauseMode = true;
    rig.console.typeKeys("k");
    rig.report("D:\\NONE.TXT", {});
    // Header on rows 19 to 22, the not-found line on 23: the cursor rests on 24 unchecked.
    EXPECT_EQ(rig.console.keyWaits(), 0);
    EXPECT_EQ(rig.channels.currentRow(), 24);
    // The next rule line scrolls and pauses at once.
    EXPECT_TRUE(rig.report("D:\\NONE.TXT", {}));
    EXPECT_EQ(rig.console.keyWaits(), 1);
    EXPECT_EQ(rig.console.rowString(1), "FILE: D:\\NONE.TXT");
}

TEST_F(ReportWriterTest, BreakDuringAPauseEndsTheReportWithThePromptShown) {
    Rig rig(dir_, {25, 1});
    rig.state.options.pauseMode = true;
    rig.reportTo("D:\\REPORT.TXT");
    rig.console.typeKeys("\x03");
    EXPECT_THROW(rig.writer.fileStarted("D:\\M.TXT"), RunInterrupted);
    expectSpans(rig.console, {{25, 27, "Press any key to continue", 14}, {23, 1, rule, 2}});
    EXPECT_EQ(testing::readFileBytes(dir_.path() / "REPORT.TXT"), "");
    // The rule was shown before its report-file line came: the end of the run writes it.
    rig.end();
    EXPECT_EQ(testing::readFileBytes(dir_.path() / "REPORT.TXT"), rule + "\r\n");
}

TEST_F(ReportWriterTest, AMatchLineShownBeforeABreakIsInTheReport) {
    Rig rig(dir_);
    rig.state.options.pauseMode = true;
    rig.reportTo("D:\\REPORT.TXT");
    rig.console.typeKeys("\x03");
    rig.writer.fileStarted("D:\\M.TXT");
    for (int i = 1; i <= 18; ++i) rig.writer.blockFound(block(i));
    // The 19th match line ends on row 23: the pause after it is broken off.
    EXPECT_THROW(rig.writer.blockFound(block(19)), RunInterrupted);
    rig.end();
    std::string report = headerLines("D:\\M.TXT", "PHRASE");
    for (int i = 1; i <= 19; ++i) report += "--  " + block(i) + "\r\n";
    EXPECT_EQ(testing::readFileBytes(dir_.path() / "REPORT.TXT"), report);
}

}  // namespace
}  // namespace gleaner
