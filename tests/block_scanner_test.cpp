#include "scan/block_scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "common/run_interrupted.h"
#include "common/upcase_text.h"
#include "run/run_sequence.h"
#include "scan/block_search.h"
#include "scan/match_text.h"
#include "support/memory_console.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

using namespace std::string_literals;

const std::string& rule = testing::ruleBytes;

// What the scanner hands on, one event a line; a key wait follows the waitAfter-th block.
struct RecordingSink final : ScanSink {
    bool fileStarted(std::string_view name) override {
        events.push_back("start " + std::string(name));
        return false;
    }
    bool blockFound(std::string_view text) override {
        events.push_back("block " + std::string(text));
        if (++blocks != waitAfter) return false;
        if (onWait) onWait();
        return true;
    }
    void fileEnded(bool found) override { events.emplace_back(found ? "end found" : "end none"); }

    std::vector<std::string> events;
    int blocks = 0;
    int waitAfter = 0;
    std::function<void()> onWait;
};

// One run, with the files on drive D: (the temporary directory); scanner reports to sink,
// sequence.scanner() to the report writer.
struct Rig {
    explicit Rig(const testing::TempDir& dir) : dos({{'D', dir.path().string()}}) {
        sequence.channels().startScreen();
        sequence.state().searchPhrase = "PHRASE";
    }

    // Scans one file, showing shown (the name itself when empty).
    void scan(const std::string& name, const std::string& shown = "") {
        scanner.scan(name, shown.empty() ? name : shown);
    }

    void reportTo(const std::string& name) {
        sequence.state().options.toFile = true;
        sequence.channels().openReportFile(name);
    }

    // Closes the files as the end of the run does: the report's last lines are written then.
    void end() {
        sequence.channels().closeReportFile();
        dos.files().closeAll();
    }

    MemoryConsole console;
    DosServices dos;
    RunSequence sequence{console, dos};
    RecordingSink sink;
    BlockScanner scanner{sequence.state(), sequence.channels(), sequence.pause(), sink, dos};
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

// The blocks of matchingBlocks(count), one by one.
std::vector<std::string> eachMatchingBlock(int count) {
    const std::string bytes = matchingBlocks(count);
    std::vector<std::string> blocks;
    for (std::size_t start = 0; start < bytes.size(); start += blockSize)
        blocks.push_back(bytes.substr(start, blockSize));
    return blocks;
}

// The events of a file's scan: its start, blocks and end.
std::vector<std::string> fileEvents(const std::string& name, const std::vector<std::string>& blocks) {
    std::vector<std::string> events{"start " + name};
    for (const std::string& block : blocks) events.push_back("block " + block);
    events.emplace_back(blocks.empty() ? "end none" : "end found");
    return events;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string headerLines(const std::string& name, const std::string& phrase) {
    return rule + "\r\nFILE: " + name + "\r\nSEARCHING FOR ** " + phrase + " **\r\n \r\n";
}

// The file at path as a worker reads it ahead: its matching blocks as they are now, the file kept open.
void readAheadNow(const std::filesystem::path& path, const std::string& phrase, ReadAheadFile& read) {
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    findMatchingBlocks(content, phrase, read.matches);
    read.matchTexts.resize(read.matches.size() * blockSize);
    read.matchTexts.resize(writeMatchTexts(content, read.matches, read.matchTexts.data(), read.matchTextEnds));
    read.length = content.size();
    read.file = OffsetFile::openRegular(path.string());
}

class BlockScannerTest : public ::testing::Test {
protected:
    testing::TempDir dir_;
};

// Each file's name as given, its matching blocks with bytes 1 to 14 removed, and whether any matched.
TEST_F(BlockScannerTest, WhatTheSinkIsHanded) {
    dir_.write("DATA.TXT", matchingBlocks(1) + std::string(70, 'x') + "a\tPhrase\r\n\0\x1a\x0f\x1f end"s);
    dir_.write("OTHER.TXT", "nothing here");
    dir_.write("MARK.TXT", "ab\r\ncd phrase\x1a" + std::string(56, '.') + "\x01\x02\x03\x0e Phrase \xC8");
    dir_.write("EMPTY.TXT", "");
    Rig rig(dir_);
    rig.scan("D:\\DATA.TXT", "d:\\data.txt");
    rig.scan("D:\\OTHER.TXT");
    rig.scan("D:\\MARK.TXT");
    rig.scan("D:\\EMPTY.TXT");
    rig.sequence.state().searchPhrase = "";
    rig.scan("D:\\EMPTY.TXT");

    EXPECT_EQ(rig.sink.events,
              joined({fileEvents("d:\\data.txt", {matchingBlocks(1), "aPhrase\0\x1a\x0f\x1f end"s}),
                      fileEvents("D:\\OTHER.TXT", {}),
                      // Byte 26 ends nothing.
                      fileEvents("D:\\MARK.TXT", {"abcd phrase\x1a" + std::string(56, '.'), " Phrase \xC8"}),
                      fileEvents("D:\\EMPTY.TXT", {}),
                      // The empty block of an empty file does not match even an empty phrase.
                      fileEvents("D:\\EMPTY.TXT", {})}));
}

TEST_F(BlockScannerTest, ASecondBreakStopsAScanThatWritesNothingToTheScreen) {
    constexpr std::size_t piece = BlockReader::defaultPieceSize;
    std::string bytes = matchingBlocks(1);
    bytes.resize(piece, '.');
    bytes += matchingBlocks(1);
    dir_.write("BIG.TXT", bytes);
    Rig rig(dir_);
    rig.console.requestStop();
    EXPECT_THROW(rig.scan("D:\\BIG.TXT"), RunInterrupted);
    // The first piece was reported whole, the second never read.
    EXPECT_EQ(rig.sink.events, (std::vector<std::string>{"start D:\\BIG.TXT", "block " + matchingBlocks(1)}));
}

TEST_F(BlockScannerTest, AFileThatGrowsDuringItsScanIsFollowed) {
    // One full piece; the key wait after its first match adds a block.
    constexpr std::size_t piece = BlockReader::defaultPieceSize;
    std::string bytes = matchingBlocks(1);
    bytes.resize(piece, '.');
    const auto path = dir_.write("GROWS.TXT", bytes);
    Rig rig(dir_);
    rig.sink.waitAfter = 1;
    rig.sink.onWait = [&path] { std::ofstream(path, std::ios::binary | std::ios::app) << "grown PHRASE"; };
    rig.scan("D:\\GROWS.TXT");
    EXPECT_EQ(rig.sink.events, fileEvents("D:\\GROWS.TXT", {matchingBlocks(1), "grown PHRASE"}));
}

// The user may change the file while reading a page: what the scan had read beyond the block
// it last showed before the key wait is read again after it.
TEST_F(BlockScannerTest, AfterAKeyWaitTheRestOfThePieceIsReadAgain) {
    const auto block = [](const std::string& text) { return text + std::string(blockSize - text.size(), '.'); };
    const std::size_t shown = 19 * blockSize;  // the end of the 19th match, the one the wait follows
    using Change = std::function<void(const std::filesystem::path&)>;
    struct Row {
        const char* label;
        std::string tail;                    // after the 19 matching blocks
        Change change;                       // made during the wait
        std::vector<std::string> afterWait;  // the blocks handed on after it
    };
    const auto append = [](const std::string& bytes) -> Change {
        return [bytes](const std::filesystem::path& path) {
            std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
        };
    };
    const std::vector<Row> rows = {
        {"a short last block completed", "PHR", append("ASE"), {"PHRASE"}},
        {"blocks rewritten in place",
         block("phrase a") + block("nothing b"),
         [&](const std::filesystem::path& path) {
             std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
             file.seekp(static_cast<std::streamoff>(shown));
             file << block("nothing a") << block("phrase b");
         },
         {block("phrase b")}},
        {"cut after the block shown",
         block("phrase a"),
         [&](const std::filesystem::path& path) { std::filesystem::resize_file(path, shown); },
         {}},
        {"unchanged: each block once",
         block("phrase a") + block("phrase b") + "phrase c",
         [](const std::filesystem::path&) {},
         {block("phrase a"), block("phrase b"), "phrase c"}},
    };
    // A file read ahead by a worker is read again, after the wait, from the file it kept open.
    for (const bool readAhead : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(::testing::Message() << row.label << (readAhead ? ", read ahead" : ""));
            testing::TempDir dir;
            const auto path = dir.write("M.TXT", matchingBlocks(19) + row.tail);
            Rig rig(dir);
            rig.sink.waitAfter = 19;
            rig.sink.onWait = [&] { row.change(path); };
            if (readAhead) {
                ReadAheadFile read;
                readAheadNow(path, rig.sequence.state().searchPhrase, read);
                rig.scanner.showReadAhead("D:\\M.TXT", read);
            } else {
                rig.scan("D:\\M.TXT");
            }
            std::vector<std::string> blocks = eachMatchingBlock(19);
            blocks.insert(blocks.end(), row.afterWait.begin(), row.afterWait.end());
            EXPECT_EQ(rig.sink.events, fileEvents("D:\\M.TXT", blocks));
        }
    }
}

// A pipe's bytes cannot be read again: those read before the wait are handed on after it.
TEST_F(BlockScannerTest, AfterAKeyWaitAFifoGoesOnWithTheBytesItGave) {
    ASSERT_EQ(mkfifo((dir_.path() / "FIFO").c_str(), 0600), 0);
    Rig rig(dir_);
    rig.sink.waitAfter = 19;
    rig.scanner.openScannedFile("D:\\FIFO");
    const int writer = ::open((dir_.path() / "FIFO").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const testing::PipeFeeder feeder(writer, matchingBlocks(22), 65536);
    rig.scanner.scanFile("D:\\FIFO");
    EXPECT_EQ(rig.sink.events, fileEvents("D:\\FIFO", eachMatchingBlock(22)));
}

TEST_F(BlockScannerTest, TheReportFileAmongTheScannedFilesIsScannedAsItWas) {
    dir_.write("REPORT.TXT", "old phrase line\r\n");
    ASSERT_EQ(::link((dir_.path() / "REPORT.TXT").c_str(), (dir_.path() / "LINK.TXT").c_str()), 0);
    Rig rig(dir_);
    rig.sequence.state().options.screenOff = true;
    rig.reportTo("D:\\REPORT.TXT");
    // Through the report writer, whose lines are what the scan reads.
    rig.sequence.scanner().scan("D:\\REPORT.TXT", "D:\\REPORT.TXT");
    rig.sequence.scanner().scan("D:\\LINK.TXT", "D:\\LINK.TXT");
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
