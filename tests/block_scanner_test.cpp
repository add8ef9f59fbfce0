#include "scan/block_scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "common/run_interrupted.h"
#include "common/upcase_text.h"
#include "support/memory_console.h"
#include "support/run_parts.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

using namespace std::string_literals;

const std::string& rule = testing::ruleBytes;

// The in-memory console with a hook in every key wait, to change files in the middle of a scan.
class HookedConsole final : public PcConsole {
public:
    explicit HookedConsole(CursorPosition start) : inner(start) {}

    CursorPosition takeOver() override { return inner.takeOver(); }
    void writeScreenCell(int row, int column, std::uint8_t character, std::uint8_t attribute) override {
        inner.writeScreenCell(row, column, character, attribute);
    }
    void writeScreenCells(int row, int column, std::string_view characters, std::uint8_t attribute) override {
        inner.writeScreenCells(row, column, characters, attribute);
    }
    void scrollArea(std::uint8_t fillAttribute) override { inner.scrollArea(fillAttribute); }
    void clearScreen(std::uint8_t fillAttribute) override { inner.clearScreen(fillAttribute); }
    void placeCursor(CursorPosition position) override { inner.placeCursor(position); }
    void lineEnded() override { inner.lineEnded(); }
    void giveBack(CursorPosition position) override { inner.giveBack(position); }
    bool showsPages() const override { return inner.showsPages(); }
    std::optional<std::uint8_t> readKey() override {
        if (onKeyWait) onKeyWait();
        return inner.readKey();
    }
    bool breakRequested() const override { return inner.breakRequested(); }
    void drainKeys() override { inner.drainKeys(); }
    bool stopRequested() const override { return inner.stopRequested(); }
    bool hasProgressLine() const override { return inner.hasProgressLine(); }
    void showProgress(const ProgressFigures& figures) override { inner.showProgress(figures); }

    MemoryConsole inner;
    std::function<void()> onKeyWait;
};

// One run's worth of parts, with the files on drive D: (the temporary directory).
struct Rig {
    explicit Rig(const testing::TempDir& dir, CursorPosition start = {1, 1})
        : console(start), dos({{'D', dir.path().string()}}) {
        channels.startScreen();
        state.searchPhrase = "PHRASE";
    }

    // Scans one file as the run sequence does, showing shown (the name itself when empty).
    void scan(const std::string& name, const std::string& shown = "") {
        state.targetSpec = shown.empty() ? name : shown;
        scanner.openScannedFile(name);
        scanner.scanFile();
        scanner.closeScannedFile();
        state.foundInFile = false;
    }

    void reportTo(const std::string& name) {
        state.options.toFile = true;
        channels.openReportFile(name);
    }

    // Closes the files as the end of the run does: the report's last lines are written then.
    void end() {
        channels.closeReportFile();
        dos.closeAll();
    }

    MemoryConsole& screen() { return console.inner; }

    HookedConsole console;
    DosServices dos;
    testing::RunParts parts{console, dos};
    ReportChannels& channels = parts.channels;
    RunState& state = parts.state;
    PagePause& pause = parts.pause;
    BlockScanner& scanner = parts.scanner;
};

// n blocks of 70 bytes, each holding the phrase and its number.
std::string matchingBlocks(int count) {
    std::string bytes;
    for (int i = 1; i <= count; ++i) {
        std::string block = "phrase " + std::to_string(i);
        block.resize(blockSize, '.');
        bytes += block;
    }
    return bytes;
}

// The match line of the i-th of matchingBlocks, as the screen shows it.
std::string matchLine(int i) { return "--  " + matchingBlocks(i).substr(static_cast<std::size_t>(i - 1) * blockSize); }

std::string headerLines(const std::string& name, const std::string& phrase) {
    return rule + "\r\nFILE: " + name + "\r\nSEARCHING FOR ** " + phrase + " **\r\n \r\n";
}

class BlockScannerTest : public ::testing::Test {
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

TEST_F(BlockScannerTest, ScreenLinesAndTheirColours) {
    std::string bytes = matchingBlocks(1) + std::string(70, 'x') + "a\tPhrase\r\n\0\x1a\x0f\x1f end"s;
    dir_.write("DATA.TXT", bytes);
    dir_.write("OTHER.TXT", "nothing here");
    Rig rig(dir_);
    rig.state.options.textColour = 3;
    rig.scan("D:\\DATA.TXT", "d:\\data.txt");
    rig.scan("D:\\OTHER.TXT");

    expectSpans(rig.screen(), {
                                  {1, 1, rule, 2},
                                  {2, 1, "FILE: D:\\DATA.TXT", 9},
                                  {3, 1, "SEARCHING FOR ** PHRASE **", 9},
                                  {4, 1, " ", 3},
                                  {5, 1, "--  ", 14},
                                  {5, 5, matchingBlocks(1), 3},
                                  // Tab, CR and LF removed; NUL, 1Ah, 0Fh and 1Fh shown.
                                  {6, 1, "--  ", 14},
                                  {6, 5, "aPhrase\0\x1a\x0f\x1f end"s, 3},
                                  {7, 1, rule, 2},
                                  {8, 1, "FILE: D:\\OTHER.TXT", 9},
                                  {11, 1, "PHRASE --NOT FOUND", 3},
                              });
    EXPECT_EQ(rig.screen().rowString(12), "");
    EXPECT_EQ(rig.channels.screenState().attribute, 3);
}

TEST_F(BlockScannerTest, TheReportFileByteForByte) {
    dir_.write("DATA.TXT", "ab\r\ncd phrase\x1a" + std::string(56, '.') + "\x01\x02\x03\x0e Phrase \xC8");
    dir_.write("EMPTY.TXT", "");
    Rig rig(dir_);
    rig.reportTo("D:\\REPORT.TXT");
    rig.scan("D:\\DATA.TXT");
    rig.scan("D:\\EMPTY.TXT");
    rig.state.searchPhrase = "";
    rig.scan("D:\\EMPTY.TXT");
    rig.end();

    const std::string expected = headerLines("D:\\DATA.TXT", "PHRASE") + "--  abcd phrase\x1a" + std::string(56, '.') +
                                 "\r\n" +  // byte 26 ends nothing
                                 "--   Phrase \xC8\r\n" + headerLines("D:\\EMPTY.TXT", "PHRASE") +
                                 "PHRASE --NOT FOUND\r\n" +
                                 // The empty block of an empty file does not match even an empty phrase.
                                 headerLines("D:\\EMPTY.TXT", "") + " --NOT FOUND\r\n";
    EXPECT_EQ(testing::readFileBytes(dir_.path() / "REPORT.TXT"), expected);
}

TEST_F(BlockScannerTest, WhichChannelGetsTheReport) {
    struct Row {
        const char* label;
        bool screenOff;
        bool toFile;
    };
    for (const Row row :
         {Row{"screen only", false, false}, Row{"screen and file", false, true}, Row{"file only", true, true}}) {
        SCOPED_TRACE(row.label);
        testing::TempDir dir;
        dir.write("DATA.TXT", "a phrase");
        dir.write("NONE.TXT", "");
        Rig rig(dir);
        rig.state.options.screenOff = row.screenOff;
        if (row.toFile) rig.reportTo("D:\\REPORT.TXT");
        rig.scan("D:\\DATA.TXT");
        rig.scan("D:\\NONE.TXT");
        rig.end();

        const std::string report = headerLines("D:\\DATA.TXT", "PHRASE") + "--  a phrase\r\n" +
                                   headerLines("D:\\NONE.TXT", "PHRASE") + "PHRASE --NOT FOUND\r\n";
        EXPECT_EQ(std::filesystem::exists(dir.path() / "REPORT.TXT"), row.toFile);
        if (row.toFile) {
            EXPECT_EQ(testing::readFileBytes(dir.path() / "REPORT.TXT"), report);
        }
        EXPECT_EQ(rig.screen().rowString(5), row.screenOff ? "" : "--  a phrase");
        EXPECT_EQ(rig.screen().rowString(10), row.screenOff ? "" : "PHRASE --NOT FOUND");
        EXPECT_EQ(rig.channels.currentRow(), row.screenOff ? 1 : 11);
    }
}

TEST_F(BlockScannerTest, PagePauses) {
    struct Row {
        const char* label;
        CursorPosition start;
        std::string shown;  // the name in the header; 100 bytes wrap onto two rows
        int matches;
        int keyWaits;
        std::string firstRowAtEnd;
    };
    const std::string longName(100, 'N');
    const std::vector<Row> rows = {
        {"run started on row 25 pauses after the rule", {25, 1}, "D:\\M.TXT", 1, 1, "FILE: D:\\M.TXT"},
        {"23 rows from row 1: no pause yet at 22", {1, 1}, "D:\\M.TXT", 18, 0, rule},
        {"23 rows from row 1: pause at 23", {1, 1}, "D:\\M.TXT", 19, 1, ""},
        {"23 rows after a clear", {1, 1}, "D:\\M.TXT", 19 + 23 + 2, 2, matchLine(43)},
        {"a wrapped line takes two rows: 22", {1, 1}, longName, 17, 0, rule},
        {"a wrapped line takes two rows: 23", {1, 1}, longName, 18, 1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        testing::TempDir dir;
        dir.write("M.TXT", matchingBlocks(row.matches));
        Rig rig(dir, row.start);
        rig.state.options.pauseMode = true;
        rig.screen().typeKeys("abcdef");
        rig.scan("D:\\M.TXT", row.shown);
        EXPECT_EQ(rig.screen().keyWaits(), row.keyWaits);
        EXPECT_EQ(rig.screen().rowString(1), row.firstRowAtEnd);
    }
}

// The report file is complete whenever the program waits for a key, and is written at no
// other time but the close (its lines being far fewer than a chunk).
TEST_F(BlockScannerTest, TheReportFileHoldsEveryEndedLineAtEachKeyWait) {
    dir_.write("M.TXT", matchingBlocks(60));
    Rig rig(dir_, {1, 1});
    rig.state.options.pauseMode = true;
    rig.reportTo("D:\\REPORT.TXT");
    rig.screen().typeKeys("ab");
    std::vector<std::string> atKeyWaits;
    rig.console.onKeyWait = [&] { atKeyWaits.push_back(testing::readFileBytes(dir_.path() / "REPORT.TXT")); };
    rig.scan("D:\\M.TXT");
    const std::string beforeClose = testing::readFileBytes(dir_.path() / "REPORT.TXT");
    rig.end();

    // A match's screen line comes before its file line: the pause after the 19th match line
    // on the screen finds 18 in the file, the one after the 42nd finds 41.
    const auto reportOf = [](int matches) {
        std::string report = headerLines("D:\\M.TXT", "PHRASE");
        for (int i = 1; i <= matches; ++i) report += matchLine(i) + "\r\n";
        return report;
    };
    EXPECT_EQ(atKeyWaits, (std::vector<std::string>{reportOf(18), reportOf(41)}));
    EXPECT_EQ(beforeClose, reportOf(41));
    EXPECT_EQ(testing::readFileBytes(dir_.path() / "REPORT.TXT"), reportOf(60));
}

TEST_F(BlockScannerTest, WithoutPauseModeNoPageStops) {
    dir_.write("M.TXT", matchingBlocks(60));
    Rig rig(dir_, {25, 1});
    rig.scan("D:\\M.TXT");
    EXPECT_EQ(rig.screen().keyWaits(), 0);
    EXPECT_EQ(rig.screen().rowString(23), matchLine(60));
}

TEST_F(BlockScannerTest, TheNotFoundLineIsNotFollowedByAPageCheck) {
    dir_.write("NONE.TXT", "");
    Rig rig(dir_, {19, 1});
    rig.state.options.pauseMode = true;
    rig.screen().typeKeys("k");
    rig.scan("D:\\NONE.TXT");
    // Header on rows 19 to 22, the not-found line on 23: the cursor rests on 24 unchecked.
    EXPECT_EQ(rig.screen().keyWaits(), 0);
    EXPECT_EQ(rig.channels.currentRow(), 24);
    // The next rule line scrolls and pauses at once.
    rig.scan("D:\\NONE.TXT");
    EXPECT_EQ(rig.screen().keyWaits(), 1);
    EXPECT_EQ(rig.screen().rowString(1), "FILE: D:\\NONE.TXT");
}

TEST_F(BlockScannerTest, BreakDuringAPauseEndsTheScanWithThePromptShown) {
    dir_.write("M.TXT", matchingBlocks(5));
    Rig rig(dir_, {25, 1});
    rig.state.options.pauseMode = true;
    rig.reportTo("D:\\REPORT.TXT");
    rig.screen().typeKeys("\x03");
    rig.state.targetSpec = "D:\\M.TXT";
    rig.scanner.openScannedFile("D:\\M.TXT");
    EXPECT_THROW(rig.scanner.scanFile(), RunInterrupted);
    expectSpans(rig.screen(), {{25, 27, "Press any key to continue", 14}, {23, 1, rule, 2}});
    EXPECT_EQ(testing::readFileBytes(dir_.path() / "REPORT.TXT"), "");
    // The rule was shown before its report-file line came: the end of the run writes it.
    rig.end();
    EXPECT_EQ(testing::readFileBytes(dir_.path() / "REPORT.TXT"), rule + "\r\n");
}

TEST_F(BlockScannerTest, ASecondBreakStopsAScanThatWritesNothingToTheScreen) {
    constexpr std::size_t piece = BlockReader::defaultPieceSize;
    std::string bytes = matchingBlocks(1);
    bytes.resize(piece, '.');
    bytes += matchingBlocks(1);
    dir_.write("BIG.TXT", bytes);
    Rig rig(dir_);
    rig.state.options.screenOff = true;
    rig.reportTo("D:\\REPORT.TXT");
    rig.screen().requestStop();
    rig.state.targetSpec = "D:\\BIG.TXT";
    rig.scanner.openScannedFile("D:\\BIG.TXT");
    try {
        rig.scanner.scanFile();
        ADD_FAILURE() << "the scan ran to its end";
    } catch (const RunInterrupted&) {}
    // The first piece was reported whole, the second never read.
    rig.end();
    EXPECT_EQ(testing::readFileBytes(dir_.path() / "REPORT.TXT"),
              headerLines("D:\\BIG.TXT", "PHRASE") + "--  " + matchingBlocks(1) + "\r\n");
}

TEST_F(BlockScannerTest, AFileThatGrowsDuringItsScanIsFollowed) {
    // One full piece; the pause after its first match line adds a block.
    constexpr std::size_t piece = BlockReader::defaultPieceSize;
    std::string bytes = matchingBlocks(1);
    bytes.resize(piece, '.');
    const auto path = dir_.write("GROWS.TXT", bytes);
    Rig rig(dir_, {19, 1});
    rig.state.options.pauseMode = true;
    rig.screen().typeKeys("k");
    rig.console.onKeyWait = [&path] { std::ofstream(path, std::ios::binary | std::ios::app) << "grown PHRASE"; };
    rig.scan("D:\\GROWS.TXT");
    EXPECT_EQ(rig.screen().keyWaits(), 1);
    EXPECT_EQ(rig.screen().rowString(1), "--  grown PHRASE");
}

// The user may change the file while reading a page: what the scan had read beyond the block
// it last showed before the key wait is read again after it.
TEST_F(BlockScannerTest, AfterAKeyWaitTheRestOfThePieceIsReadAgain) {
    const auto block = [](const std::string& text) { return text + std::string(blockSize - text.size(), '.'); };
    const std::size_t shown = 19 * blockSize;  // the end of the 19th match, the one that pauses
    using Change = std::function<void(const std::filesystem::path&)>;
    struct Row {
        const char* label;
        std::string tail;                     // after the 19 matching blocks
        Change change;                        // made during the pause
        std::vector<std::string> afterPause;  // rows 1 on
    };
    const auto append = [](const std::string& bytes) -> Change {
        return [bytes](const std::filesystem::path& path) {
            std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
        };
    };
    const std::vector<Row> rows = {
        {"a short last block completed", "PHR", append("ASE"), {"--  PHRASE"}},
        {"blocks rewritten in place",
         block("phrase a") + block("nothing b"),
         [&](const std::filesystem::path& path) {
             std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
             file.seekp(static_cast<std::streamoff>(shown));
             file << block("nothing a") << block("phrase b");
         },
         {"--  " + block("phrase b")}},
        {"cut after the block shown",
         block("phrase a"),
         [&](const std::filesystem::path& path) { std::filesystem::resize_file(path, shown); },
         {}},
        {"unchanged: each block once",
         block("phrase a") + block("phrase b") + "phrase c",
         [](const std::filesystem::path&) {},
         {"--  " + block("phrase a"), "--  " + block("phrase b"), "--  phrase c"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        testing::TempDir dir;
        const auto path = dir.write("M.TXT", matchingBlocks(19) + row.tail);
        Rig rig(dir, {1, 1});
        rig.state.options.pauseMode = true;
        rig.screen().typeKeys("k");
        rig.console.onKeyWait = [&] { row.change(path); };
        rig.scan("D:\\M.TXT");
        ASSERT_EQ(rig.screen().keyWaits(), 1);
        std::vector<std::string> afterPause;
        for (int r = 1; !rig.screen().rowString(r).empty(); ++r) afterPause.push_back(rig.screen().rowString(r));
        EXPECT_EQ(afterPause, row.afterPause);
    }
}

// A pipe's bytes cannot be read again: those read before the wait are shown after it.
TEST_F(BlockScannerTest, AfterAKeyWaitAFifoGoesOnWithTheBytesItGave) {
    ASSERT_EQ(mkfifo((dir_.path() / "FIFO").c_str(), 0600), 0);
    Rig rig(dir_, {1, 1});
    rig.state.options.pauseMode = true;
    rig.screen().typeKeys("k");
    rig.state.targetSpec = "D:\\FIFO";
    rig.scanner.openScannedFile("D:\\FIFO");
    const int writer = ::open((dir_.path() / "FIFO").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const testing::PipeFeeder feeder(writer, matchingBlocks(22), 65536);
    rig.scanner.scanFile();
    EXPECT_EQ(rig.screen().keyWaits(), 1);
    EXPECT_EQ(rig.screen().rowString(1), matchLine(20));
    EXPECT_EQ(rig.screen().rowString(3), matchLine(22));
    EXPECT_EQ(rig.screen().rowString(4), "");
}

TEST_F(BlockScannerTest, TheReportFileAmongTheScannedFilesIsScannedAsItWas) {
    dir_.write("REPORT.TXT", "old phrase line\r\n");
    ASSERT_EQ(::link((dir_.path() / "REPORT.TXT").c_str(), (dir_.path() / "LINK.TXT").c_str()), 0);
    Rig rig(dir_);
    rig.state.options.screenOff = true;
    rig.reportTo("D:\\REPORT.TXT");
    rig.scan("D:\\REPORT.TXT");
    rig.scan("D:\\LINK.TXT");
    rig.end();

    const std::string first =
        "old phrase line\r\n" + headerLines("D:\\REPORT.TXT", "PHRASE") + "--  old phrase line\r\n";
    // The second scan starts from everything written so far, and stops there again.
    std::string second = headerLines("D:\\LINK.TXT", "PHRASE");
    for (std::size_t start = 0; start < first.size(); start += blockSize) {
        std::string block = first.substr(start, blockSize);
        if (upcaseText(block).find("PHRASE") == std::string::npos) continue;
        std::erase_if(block, [](char byte) { return byte >= 1 && byte <= 14; });
        second += "--  " + block + "\r\n";
    }
    EXPECT_EQ(testing::readFileBytes(dir_.path() / "REPORT.TXT"), first + second);
}

TEST_F(BlockScannerTest, NamesRefusedBeforeTheFileSystemIsAsked) {
    dir_.write("A*.TXT", "phrase");
    dir_.write("A?.TXT", "phrase");
    struct Row {
        std::string name;
        std::uint16_t error;
    };
    const std::vector<Row> rows = {
        {"", errors::badFileName},
        {"D:\\A*.TXT", errors::badFileName},
        {"D:\\A?.TXT", errors::badFileName},
        {"NULL:", errors::badFileMode},
        {"kybd:x", errors::badFileMode},
        {"Scrn:\\DATA", errors::badFileMode},
        {"CONS:", errors::badFileMode},
        {"LPT1:", errors::badFileMode},
        {"lpt3:", errors::badFileMode},
        {"COM1:", errors::badFileMode},
        {"com4:abc", errors::badFileMode},
        {"D:\\MISSING.TXT", errors::fileNotFound},
        {"D:\\NO\\MISSING.TXT", errors::pathNotFound},
        // What follows the 255th character never reaches the file system.
        {"D:\\" + std::string(252, 'A') + "*", errors::fileNotFound},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(dir_);
        try {
            rig.scanner.openScannedFile(row.name);
            ADD_FAILURE() << "opened";
        } catch (const RunError& error) {
            EXPECT_EQ(error.errorNumber, row.error);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "MISSING.TXT"));
}

}  // namespace
}  // namespace gleaner
