// What the workers read and search ahead changes nothing that is shown: random trees of files
// give the same screen lines, report file and status with every number of workers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "scan/block_reader.h"
#include "scan/parallel_pieces.h"
#include "support/started_program.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

using testing::ProgramRun;
using testing::readFileBytes;
using testing::runGleaner;
using testing::TempDir;

constexpr std::size_t piece = BlockReader::defaultPieceSize;
constexpr std::size_t workerPiece = ParallelPieces::workerPieceSize;

// Sizes around a block, a piece (the reader's and the workers') and their multiples, where a
// reading in pieces could go wrong.
const std::vector<std::size_t> sizes{0,
                                     1,
                                     69,
                                     70,
                                     71,
                                     piece - 70,
                                     piece - 1,
                                     piece,
                                     piece + 1,
                                     2 * piece,
                                     2 * piece + 35,
                                     3 * piece + 140,
                                     5 * piece - 3,
                                     workerPiece + 1,
                                     2 * workerPiece + 70,
                                     3 * workerPiece - 3};

std::string randomText(std::mt19937& random, std::size_t size) {
    static const std::string letters = "abcdeNEDLn \r\n\t";
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    std::string text(size, ' ');
    for (char& byte : text) byte = letters[pick(random)];
    // The phrase inside blocks, across block ends and across piece ends.
    std::uniform_int_distribution<std::size_t> where(0, size);
    const std::vector<std::string> spellings{"needle", "NEEDLE", "nEeDlE"};
    for (int i = 0; i < 12 && size >= 6; ++i) {
        std::size_t at = where(random) % (size - 5);
        if (i % 3 == 1) at = (at / 70 * 70 + 67) % (size - 5);
        if (i % 3 == 2 && size > piece) at = piece - 3 + (at / piece) * piece;
        if (i % 6 == 5 && size > workerPiece) at = workerPiece - 3 + (at / workerPiece) * workerPiece;
        if (at + 6 <= size) text.replace(at, 6, spellings[static_cast<std::size_t>(i) % spellings.size()]);
    }
    return text;
}

// A tree of files of random sizes from the list above, a search list naming some of them
// (a pattern, a missing entry and a plain name among them), a list naming every file in a random
// order (itself, a missing entry and a pattern between them), and the commands that walk them.
std::vector<std::string> makeTree(const TempDir& dir, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pickSize(0, sizes.size() - 1);
    std::uniform_int_distribution<int> count(4, 9);
    std::string list;
    std::vector<std::string> plain{"PLAIN.LST", "LIST.LST", "MISSING.TXT", "SUB\\*.DAT"};
    for (const char* folder : {"", "SUB\\"}) {
        const int files = count(random);
        for (int i = 0; i < files; ++i) {
            const std::string name = std::string(folder) + "F" + std::to_string(i) + (i % 3 == 0 ? ".DAT" : ".TXT");
            std::string host = name;
            for (char& c : host) c = c == '\\' ? '/' : c;
            dir.write(host, randomText(random, sizes[pickSize(random)]));
            if (i % 2 == 0) list += name + "\r\n";
            plain.insert(plain.end(), i % 4 == 1 ? 2 : 1, name);
        }
    }
    std::shuffle(plain.begin(), plain.end(), random);
    std::string plainList;
    for (const std::string& name : plain) plainList += name + "\r\n";
    dir.write("PLAIN.LST", plainList);
    list += "SUB\\*.TXT\r\nMISSING.TXT\r\n*.DAT\r\n";
    dir.write("LIST.LST", list);
    return {R"(*.* "needle" /R.OUT)", R"(SUB\*.TXT "needle")", R"(-LIST.LST "needle" //R.OUT)",
            R"(-PLAIN.LST "needle" /R.OUT)"};
}

struct Outcome {
    ProgramRun run;
    std::string report;
};

Outcome runWith(const TempDir& dir, const std::string& command, const std::string& threads) {
    std::filesystem::remove(dir.path() / "R.OUT");
    Outcome outcome{runGleaner({command}, dir.path(), {{"GLEANER_THREADS", threads}}), {}};
    if (std::filesystem::exists(dir.path() / "R.OUT")) outcome.report = readFileBytes(dir.path() / "R.OUT");
    return outcome;
}

TEST(ProgramParallelTest, RandomTreesShowTheSameWithEveryNumberOfWorkers) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const TempDir dir;
        for (const std::string& command : makeTree(dir, seed)) {
            const Outcome inTurn = runWith(dir, command, "1");
            ASSERT_EQ(inTurn.run.exitStatus, 0) << inTurn.run.err;
            for (const char* threads : {"2", "3", "8"}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", " + command + ", GLEANER_THREADS=" + threads);
                const Outcome ahead = runWith(dir, command, threads);
                EXPECT_EQ(ahead.run.exitStatus, inTurn.run.exitStatus);
                EXPECT_EQ(ahead.run.err, inTurn.run.err);
                EXPECT_TRUE(ahead.run.out == inTurn.run.out) << "the screen lines differ";
                EXPECT_TRUE(ahead.report == inTurn.report) << "the report files differ";
            }
        }
    }
}

// A list that is the report file gains the report's lines as the run goes; they are read as
// entries when the list reaches them, never ahead of the lines that make them.
TEST(ProgramParallelTest, AListThatIsTheReportFileIsReadAsTheRunWritesIt) {
    const TempDir dir;
    dir.write("A.TXT", "needle");
    dir.write("B.TXT", "no phrase");
    std::vector<std::string> outputs;
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(std::string("GLEANER_THREADS=") + threads);
        dir.write("L.LST", "A.TXT\r\nB.TXT\r\n");
        const ProgramRun run = runGleaner({R"(-L.LST "needle" /L.LST)"}, dir.path(), {{"GLEANER_THREADS", threads}});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_NE(run.out.find("FILE: B.TXT DOES NOT EXIST OR IS NOT A FILE"), std::string::npos) << run.out;
        outputs.push_back(run.out + readFileBytes(dir.path() / "L.LST"));
    }
    EXPECT_TRUE(outputs[0] == outputs[1]) << "the screen lines or the list differ";
}

// A run under a limit set in a child shell (ulimit's option and value) with that many workers.
ProgramRun runUnderLimit(const TempDir& dir, const std::string& limit, const std::string& command,
                         const char* threads) {
    testing::StartedProgram program(
        {"/bin/sh", "-c", "ulimit " + limit + " && exec \"$0\" \"$1\"", GLEANER_BINARY, command}, dir.path(),
        {.user = {}, .output = {}, .threads = threads, .input = {}});
    ProgramRun run;
    run.exitStatus = program.finish();
    run.out = program.out();
    run.err = program.err();
    return run;
}

// Lines of text to size bytes, every tenth of them holding the phrase.
std::string linesOfText(std::size_t size) {
    std::string text;
    for (std::size_t line = 0; text.size() < size; ++line) {
        text += "line " + std::to_string(line) + (line % 10 == 0 ? " with the needle" : " without") + "\r\n";
    }
    text.resize(size);
    return text;
}

// Reading ahead takes no descriptor a run without workers needs: from the least limit on open
// files that such a run completes under, a pattern over small files and files of several pieces,
// and one large file alone, show the same with workers (whose pieces of a file do without a
// copy of its descriptor where none can be had).
TEST(ProgramParallelTest, ALimitOnOpenFilesThatTheSequentialRunFitsUnderHoldsTheWorkersToo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the undefined-behaviour checks need descriptors of their own to look at memory";
#endif
    const TempDir dir;
    for (std::size_t i = 1; i <= 30; ++i) {
        dir.write("F" + std::to_string(i) + ".TXT", linesOfText(i % 3 == 0 ? 2 * piece + 99 : 70 * i));
    }
    dir.write("ONE/BIG.TXT", linesOfText(10 << 20));
    for (const std::string command : {R"(*.TXT "needle")", R"(ONE\BIG.TXT "needle")"}) {
        SCOPED_TRACE(command);
        const ProgramRun inTurn = runGleaner({command}, dir.path(), {{"GLEANER_THREADS", "1"}});
        ASSERT_EQ(inTurn.exitStatus, 0) << inTurn.err;
        int least = 3;
        while (least < 64 && runUnderLimit(dir, "-n " + std::to_string(least), command, "1").out != inTurn.out) ++least;
        ASSERT_LT(least, 64);
        for (int limit = least; limit <= least + 2; ++limit) {
            SCOPED_TRACE("ulimit -n " + std::to_string(limit));
            const ProgramRun ahead = runUnderLimit(dir, "-n " + std::to_string(limit), command, "16");
            EXPECT_EQ(ahead.exitStatus, 0);
            EXPECT_EQ(ahead.err, "");
            EXPECT_TRUE(ahead.out == inTurn.out) << "the screen lines differ";
        }
    }
}

// Under a limit on the address space (ulimit -v) that a run without workers completes under,
// from the least such limit up, a run with workers completes and shows the same: they start
// only where they leave room, fewer or none where they cannot, and a worker that runs out of
// memory leaves its file or piece to be read at its turn.
TEST(ProgramParallelTest, ALimitOnMemoryThatTheSequentialRunFitsUnderHoldsTheWorkersToo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than any limit leaves";
#endif
    const TempDir dir;
    for (int i = 1; i <= 200; ++i)
        dir.write("F" + std::to_string(i) + ".TXT", "small file " + std::to_string(i) + " needle\r\n");
    dir.write("ZBIG.TXT", linesOfText(12 << 20));
    const std::string command = R"(*.TXT "needle")";
    const ProgramRun inTurn = runGleaner({command}, dir.path(), {{"GLEANER_THREADS", "1"}});
    ASSERT_EQ(inTurn.exitStatus, 0) << inTurn.err;
    const auto completes = [&](long kibibytes, const char* threads) {
        const ProgramRun run = runUnderLimit(dir, "-v " + std::to_string(kibibytes), command, threads);
        return run.exitStatus == 0 && run.out == inTurn.out;
    };
    long failing = 1024;
    long least = 65536;
    ASSERT_TRUE(completes(least, "1"));
    while (least - failing > 4) {
        const long middle = (failing + least) / 2;
        (completes(middle, "1") ? least : failing) = middle;
    }
    for (const long factor : {1, 2, 4, 16, 64}) {
        SCOPED_TRACE("ulimit -v " + std::to_string(least * factor));
        const ProgramRun ahead = runUnderLimit(dir, "-v " + std::to_string(least * factor), command, "16");
        EXPECT_EQ(ahead.exitStatus, 0);
        EXPECT_EQ(ahead.err, "");
        EXPECT_TRUE(ahead.out == inTurn.out) << "the screen lines differ";
    }
}

// Refused before anything is shown, help and version included.
TEST(ProgramParallelTest, ABadThreadSettingIsRefused) {
    const TempDir dir;
    for (const char* setting : {"0", "257", "-1", "2x", "", " 4", "1000"}) {
        SCOPED_TRACE(std::string("GLEANER_THREADS='") + setting + "'");
        for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{{"--version"}, {}}) {
            const ProgramRun run = runGleaner(arguments, dir.path(), {{"GLEANER_THREADS", setting}});
            EXPECT_EQ(run.exitStatus, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "gleaner: GLEANER_THREADS must be a whole number from 1 to 256\n");
        }
    }
    for (const char* setting : {"1", "256", "007"}) {
        EXPECT_EQ(runGleaner({"--version"}, dir.path(), {{"GLEANER_THREADS", setting}}).exitStatus, 0) << setting;
    }
}

}  // namespace
}  // namespace gleaner
