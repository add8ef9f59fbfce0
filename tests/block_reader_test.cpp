#include "scan/block_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scan/block_source.h"
#include "scan/dos_file_source.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

// Bytes that differ from block to block, so that a misplaced block shows.
std::string content(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

void append(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What one scan delivered: the pieces, and the blocks they cut into.
struct Scan {
    std::vector<std::string> pieces;
    std::vector<std::string> blocks;
};

void cutIntoBlocks(std::string_view piece, Scan& scan) {
    scan.pieces.emplace_back(piece);
    if (piece.empty()) scan.blocks.emplace_back();
    for (std::size_t start = 0; start < piece.size(); start += blockSize) {
        scan.blocks.emplace_back(piece.substr(start, blockSize));
    }
}

// A file in memory; change, when set, may change its bytes after each read (given its number).
struct MemorySource final : BlockSource {
    MemorySource(std::string content, FileKind kind) : bytes(std::move(content)), sourceKind(kind) {}

    std::size_t read(char* buffer, std::size_t count, std::uint64_t offset) override {
        const std::size_t delivered = offset >= bytes.size() ? 0 : bytes.copy(buffer, count, offset);
        if (change) change(reads, bytes);
        ++reads;
        return delivered;
    }
    std::uint64_t length() override { return bytes.size(); }
    FileKind kind() override { return sourceKind; }

    std::string bytes;
    FileKind sourceKind;
    std::function<void(int, std::string&)> change;
    int reads = 0;
};

// The blocks of reading 70 bytes at a time from offset from to the end of bytes.
std::vector<std::string> plainBlocks(std::string_view bytes, std::size_t from = 0) {
    std::vector<std::string> blocks;
    for (std::size_t start = from; start < bytes.size(); start += blockSize) {
        blocks.emplace_back(bytes.substr(start, blockSize));
    }
    return blocks;
}

Scan readAll(BlockReader& reader) {
    Scan scan;
    while (auto piece = reader.nextPiece()) cutIntoBlocks(*piece, scan);
    return scan;
}

constexpr std::size_t memorySizes[] = {0, 69, 70, 71, 140};
constexpr std::size_t pieceSizes[] = {70, 140, 210};

// Whatever the pieces, a file, a disk or a stream that stays the same gives its 70-byte blocks
// at offsets 0, 70, 140 ...; an empty one gives one empty piece.
TEST(BlockReaderOnMemory, BlocksOfASourceThatStaysTheSame) {
    for (const FileKind kind : {FileKind::regular, FileKind::disk, FileKind::stream}) {
        for (const std::size_t size : memorySizes) {
            for (const std::size_t pieceSize : pieceSizes) {
                SCOPED_TRACE(::testing::Message() << static_cast<int>(kind) << " " << size << " by " << pieceSize);
                MemorySource source(content(size), kind);
                BlockReader reader(pieceSize);
                reader.start(source);
                const Scan scan = readAll(reader);
                EXPECT_EQ(scan.blocks, size == 0 ? std::vector<std::string>{""} : plainBlocks(source.bytes));
                EXPECT_EQ(reader.position(), size);
                EXPECT_FALSE(reader.nextPiece());
            }
        }
    }
}

// A file that grows after its first read is followed to its new end, the block after a short one
// starting right after it; a stream ends at its short read, a character device after one read.
TEST(BlockReaderOnMemory, ASourceThatGrowsAfterItsFirstRead) {
    for (const FileKind kind : {FileKind::regular, FileKind::stream, FileKind::characterDevice}) {
        for (const std::size_t size : memorySizes) {
            for (const std::size_t pieceSize : pieceSizes) {
                SCOPED_TRACE(::testing::Message() << static_cast<int>(kind) << " " << size << " by " << pieceSize);
                MemorySource source(content(size), kind);
                const std::string grown = content(size + 100);
                source.change = [&](int read, std::string& bytes) {
                    if (read == 0) bytes = grown;
                };
                BlockReader reader(pieceSize);
                reader.start(source);
                const Scan scan = readAll(reader);
                const std::size_t first = std::min(size, pieceSize);
                // The first piece is given even when empty.
                std::vector<std::string> expected =
                    first == 0 ? std::vector<std::string>{""} : plainBlocks(grown.substr(0, first));
                if (kind == FileKind::regular || (kind == FileKind::stream && size >= pieceSize)) {
                    for (std::string& block : plainBlocks(grown, first)) expected.push_back(std::move(block));
                }
                EXPECT_EQ(scan.blocks, expected);
            }
        }
    }
}

// A read that gives nothing before the length, the length found smaller, ends the scan there.
TEST(BlockReaderOnMemory, AFileThatShrinksAfterItsFirstRead) {
    for (const std::size_t size : memorySizes) {
        for (const std::size_t shrunk : memorySizes) {
            if (shrunk >= size) continue;
            SCOPED_TRACE(::testing::Message() << size << " to " << shrunk);
            MemorySource source(content(size), FileKind::regular);
            source.change = [&](int read, std::string& bytes) {
                if (read == 0) bytes.resize(shrunk);
            };
            BlockReader reader(70);
            reader.start(source);
            const Scan scan = readAll(reader);
            std::vector<std::string> expected = plainBlocks(content(size).substr(0, 70));
            if (shrunk > 70) expected.push_back(content(size).substr(70, shrunk - 70));
            EXPECT_EQ(scan.blocks, expected);
        }
    }
}

// After a key wait that follows any block, a file is read anew from the end of that block, as
// it is then; a stream is not read again and goes on with the bytes it gave.
TEST(BlockReaderOnMemory, ReadingAgainAfterAnyBlock) {
    for (const FileKind kind : {FileKind::regular, FileKind::stream}) {
        for (const std::size_t pieceSize : pieceSizes) {
            const std::size_t first = std::min<std::size_t>(140, pieceSize);
            for (std::size_t after = blockSize; after <= first; after += blockSize) {
                SCOPED_TRACE(::testing::Message()
                             << static_cast<int>(kind) << " by " << pieceSize << " after " << after);
                MemorySource source(content(140), kind);
                std::string changed = content(140);
                // The byte before the wait is not shown again, the one after it is shown as it is now.
                changed[after - 1] = '!';
                if (after < changed.size()) changed[after] = '!';
                BlockReader reader(pieceSize);
                reader.start(source);
                Scan scan;
                cutIntoBlocks(*reader.nextPiece(), scan);
                source.bytes = changed;
                const bool again = reader.readAgainFrom(after);
                EXPECT_EQ(again, kind == FileKind::regular);
                while (auto piece = reader.nextPiece()) cutIntoBlocks(*piece, scan);
                // A stream goes on where its first piece ended, with the bytes it gives next.
                const std::size_t goOnAt = again ? after : first;
                std::vector<std::string> expected = plainBlocks(content(140).substr(0, first));
                for (std::string& block : plainBlocks(changed, goOnAt)) expected.push_back(std::move(block));
                EXPECT_EQ(scan.blocks, expected);
            }
        }
    }
}

class BlockReaderTest : public ::testing::Test {
protected:
    // Files live on drive D:, the temporary directory, under uppercase names.
    FileNumber open(const std::string& name, const std::string& bytes) {
        dir_.write(name, bytes);
        return dos_.openExisting("D:\\" + name, FileAccess::readOnly);
    }

    void start(BlockReader& reader, FileNumber file, std::optional<std::uint64_t> lengthLimit = std::nullopt) {
        source_.use(file);
        reader.start(source_, lengthLimit);
    }

    testing::TempDir dir_;
    DosServices dos_{{{'D', dir_.path().string()}}};
    DosFileSource source_{dos_.files()};
};

// A FIFO whose writer pauses every 10007 bytes gives the very blocks and pieces of a file.
TEST_F(BlockReaderTest, BlocksOfAFileThatStaysTheSameAndOfAFifo) {
    constexpr std::size_t piece = BlockReader::defaultPieceSize;
    static_assert(piece == 262080);
    const auto fifo = dir_.path() / "FIFO";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::size_t sizes[] = {0, 1, 69, 70, 71, 140, 141, piece - 1, piece, piece + 1, 2 * piece, 3 * piece + 71};
    for (const bool fromFifo : {false, true}) {
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(::testing::Message() << (fromFifo ? "FIFO " : "file ") << size);
            const std::string bytes = content(size);
            BlockReader reader;
            std::optional<testing::PipeFeeder> feeder;
            if (fromFifo) {
                start(reader, dos_.openExisting("D:\\FIFO", FileAccess::readOnly));
                const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                ASSERT_GE(writer, 0);
                feeder.emplace(writer, bytes, 10007);
            } else {
                start(reader, open("FILE.BIN", bytes));
            }
            const Scan scan = readAll(reader);

            const std::size_t blocks = size == 0 ? 1 : (size + blockSize - 1) / blockSize;
            ASSERT_EQ(scan.blocks.size(), blocks);
            std::string joined;
            for (std::size_t i = 0; i < blocks; ++i) {
                if (i + 1 < blocks) {
                    EXPECT_EQ(scan.blocks[i].size(), blockSize) << "block " << i;
                }
                joined += scan.blocks[i];
            }
            EXPECT_EQ(joined, bytes);
            EXPECT_EQ(scan.pieces.size(), size == 0 ? 1 : (size + piece - 1) / piece);
            EXPECT_EQ(reader.position(), size);
            EXPECT_FALSE(reader.nextPiece()) << "a finished scan stays finished";
        }
    }
}

TEST_F(BlockReaderTest, FollowsAFileThatGrowsBetweenPieces) {
    BlockReader reader(140);
    start(reader, open("GROWS.BIN", content(100)));
    Scan scan;
    cutIntoBlocks(*reader.nextPiece(), scan);
    append(dir_.path() / "GROWS.BIN", std::string(50, 'n'));
    cutIntoBlocks(*reader.nextPiece(), scan);
    append(dir_.path() / "GROWS.BIN", std::string(210, 'm'));
    while (auto piece = reader.nextPiece()) cutIntoBlocks(*piece, scan);

    // The block after a short one starts right after it, as a 70-byte read would.
    const std::vector<std::string> expected = {content(70),          content(100).substr(70), std::string(50, 'n'),
                                               std::string(70, 'm'), std::string(70, 'm'),    std::string(70, 'm')};
    EXPECT_EQ(scan.blocks, expected);
    EXPECT_EQ(reader.position(), 360u);
}

TEST_F(BlockReaderTest, AReadThatDeliversNothingEndsTheScan) {
    struct Row {
        const char* label;
        std::uintmax_t truncatedTo;
    };
    for (const Row row : {Row{"to nothing", 0}, Row{"inside the first piece", 70}}) {
        SCOPED_TRACE(row.label);
        BlockReader reader(140);
        start(reader, open("SHRINKS.BIN", content(280)));
        ASSERT_EQ(reader.nextPiece()->size(), 140u);
        std::filesystem::resize_file(dir_.path() / "SHRINKS.BIN", row.truncatedTo);
        EXPECT_FALSE(reader.nextPiece());
    }
}

TEST_F(BlockReaderTest, AFileWhoseSizeIsNotItsContentIsReadToItsEnd) {
    // The kernel reports such files as empty.
    ASSERT_EQ(std::filesystem::file_size("/proc/self/status"), 0u);
    BlockReader reader;
    start(reader, dos_.openExisting("C:\\proc\\self\\status", FileAccess::readOnly));
    const Scan scan = readAll(reader);
    ASSERT_EQ(scan.pieces.size(), 1u);
    EXPECT_EQ(scan.pieces[0].rfind("Name:", 0), 0u);
}

// It may have no end: one read is all of it.
TEST_F(BlockReaderTest, ACharacterDeviceIsReadOnce) {
    BlockReader reader;
    start(reader, dos_.openExisting("C:\\dev\\null", FileAccess::readOnly));
    EXPECT_EQ(readAll(reader).pieces, std::vector<std::string>{""});
    start(reader, dos_.openExisting("C:\\dev\\zero", FileAccess::readOnly));
    const Scan scan = readAll(reader);
    ASSERT_EQ(scan.pieces.size(), 1u);
    EXPECT_EQ(scan.pieces[0], std::string(BlockReader::defaultPieceSize, '\0'));
}

TEST_F(BlockReaderTest, ReadingAgainFromInsideAPiece) {
    // A file: the next piece starts there, with the bytes the file holds now.
    BlockReader reader(140);
    start(reader, open("CHANGES.BIN", content(350)));
    ASSERT_EQ(reader.nextPiece()->size(), 140u);
    ASSERT_EQ(reader.nextPiece()->size(), 140u);
    std::string now = content(350);
    now.replace(230, 5, "fresh");
    dir_.write("CHANGES.BIN", now);
    ASSERT_TRUE(reader.readAgainFrom(70));
    EXPECT_EQ(*reader.nextPiece(), now.substr(210, 140));
    EXPECT_FALSE(reader.nextPiece());
    EXPECT_EQ(reader.position(), 350u);

    // A FIFO: nothing is read again, the scan goes on after the piece.
    const auto fifo = dir_.path() / "FIFO";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    start(reader, dos_.openExisting("D:\\FIFO", FileAccess::readOnly));
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const testing::PipeFeeder feeder(writer, content(210), 210);
    ASSERT_EQ(reader.nextPiece()->size(), 140u);
    EXPECT_FALSE(reader.readAgainFrom(70));
    EXPECT_EQ(*reader.nextPiece(), content(210).substr(140));
    EXPECT_EQ(reader.position(), 210u);
}

TEST_F(BlockReaderTest, ALengthLimitHoldsWhileTheFileGrows) {
    struct Row {
        std::uint64_t limit;
        std::vector<std::size_t> pieceSizes;
    };
    for (const Row& row : {Row{0, {0}}, Row{150, {140, 10}}, Row{280, {140, 140}}}) {
        SCOPED_TRACE(row.limit);
        BlockReader reader(140);
        start(reader, open("REPORT.TXT", content(280)), row.limit);
        std::vector<std::size_t> sizes;
        while (auto piece = reader.nextPiece()) {
            sizes.push_back(piece->size());
            append(dir_.path() / "REPORT.TXT", std::string(100, 'x'));
        }
        EXPECT_EQ(sizes, row.pieceSizes);
    }
}

TEST_F(BlockReaderTest, PositionsPastFourGibibytesDoNotWrap) {
    const std::uint64_t size = (std::uint64_t{1} << 32) + 75;
    const auto path = dir_.path() / "HUGE.BIN";
    dir_.write("HUGE.BIN", "");
    std::filesystem::resize_file(path, size - 5);
    append(path, "tail.");
    BlockReader reader;
    start(reader, dos_.openExisting("D:\\HUGE.BIN", FileAccess::readOnly));
    // Gone on with a little below 4 GiB, as after a reading by other means: the pieces from
    // there cross the boundary, without the gibibytes of zeros before it.
    const std::uint64_t resumed =
        ((std::uint64_t{1} << 32) - 2 * BlockReader::defaultPieceSize) / blockSize * blockSize;
    reader.resumeAt(resumed);
    std::uint64_t blocks = 0;
    std::string last;
    while (auto piece = reader.nextPiece()) {
        blocks += (piece->size() + blockSize - 1) / blockSize;
        last = std::string(piece->substr((piece->size() - 1) / blockSize * blockSize));
    }
    EXPECT_EQ(reader.position(), size);
    EXPECT_EQ(blocks, (size - resumed + blockSize - 1) / blockSize);
    EXPECT_EQ(last.size(), size % blockSize);
    EXPECT_EQ(last.substr(last.size() - 5), "tail.");
}

}  // namespace
}  // namespace gleaner
