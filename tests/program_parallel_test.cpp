// What the workers read and search ahead changes nothing that is shown: random trees of files
// give the same screen lines, report file and status with every number of workers, also where
// every read gives 4 KiB at most.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "scan/block_reader.h"
#include "scan/parallel_pieces.h"
#include "support/fault_support.h"
#include "support/started_program.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

using testing::needleBlock;
using testing::ProgramRun;
using testing::readFileBytes;
using testing::runGleaner;
using testing::StartedProgram;
using testing::TempDir;
using Environment = std::map<std::string, std::string>;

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

// Every read of the program gives 4 KiB at most, as those of /sys, FUSE and network file
// systems may: a short read is no end of a file.
const Environment shortReads{{"LD_PRELOAD", GLEANER_SHORT_READS},
                             // The sanitizers' runtime then comes second among the libraries.
                             {"ASAN_OPTIONS", "verify_asan_link_order=0"}};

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

Outcome runWith(const TempDir& dir, const std::string& command, const std::string& threads,
                const Environment& environment = {}) {
    std::filesystem::remove(dir.path() / "R.OUT");
    Environment settings = environment;
    settings["GLEANER_THREADS"] = threads;
    Outcome outcome{runGleaner({command}, dir.path(), settings), {}};
    if (std::filesystem::exists(dir.path() / "R.OUT")) outcome.report = readFileBytes(dir.path() / "R.OUT");
    return outcome;
}

// The run of command with every number of workers, and with reads of 4 KiB at most, shows what
// it shows in turn with whole reads.
void expectSameAsInTurn(const TempDir& dir, const std::string& command) {
    const Outcome inTurn = runWith(dir, command, "1");
    ASSERT_EQ(inTurn.run.exitStatus, 0) << inTurn.run.err;
    for (const Environment* reads : {static_cast<const Environment*>(nullptr), &shortReads}) {
        for (const char* threads : {"1", "2", "3", "8"}) {
            if (reads == nullptr && std::string_view(threads) == "1") continue;
            SCOPED_TRACE(command + ", GLEANER_THREADS=" + threads + (reads != nullptr ? ", short reads" : ""));
            const Outcome ahead = runWith(dir, command, threads, reads != nullptr ? *reads : Environment{});
            EXPECT_EQ(ahead.run.exitStatus, inTurn.run.exitStatus);
            EXPECT_EQ(ahead.run.err, inTurn.run.err);
            EXPECT_TRUE(ahead.run.out == inTurn.run.out) << "the screen lines differ";
            EXPECT_TRUE(ahead.report == inTurn.report) << "the report files differ";
        }
    }
}

TEST(ProgramParallelTest, RandomTreesShowTheSameWithEveryNumberOfWorkers) {
    const std::vector<unsigned> seeds{1, 2, 3, 4, 5, 6};
    testing::checkEachAtOnce(seeds, [](unsigned seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const TempDir dir;
        for (const std::string& command : makeTree(dir, seed)) expectSameAsInTurn(dir, command);
    });
}

// The report with each header's path cut to its last component: a list shows a name as it is
// listed, a pattern's walk as it found it.
std::string withHeaderNamesOnly(const std::string& report) {
    std::string shown;
    std::size_t start = 0;
    while (start < report.size()) {
        const std::size_t end = std::min(report.find('\n', start), report.size() - 1) + 1;
        std::string line = report.substr(start, end - start);
        if (line.starts_with("FILE: ")) line = "FILE: \\" + line.substr(line.find_last_of("\\/") + 1);
        shown += line;
        start = end;
    }
    return shown;
}

// A list that find made (./sub/name, LF) and a DOS list (capitals, backslashes, CR LF) of the
// files of a folder show what the walk of the folder by pattern shows, header paths apart, and
// the same with every number of workers. The folder's names are in mixed case, so that the DOS
// list's names miss their exact spelling and are looked up in the folder's kept listing.
TEST(ProgramParallelTest, ListsOfAFoldersFilesShowWhatItsPatternShows) {
    const TempDir dir;
    std::mt19937 random(11);
    std::string findList;
    std::string dosList;
    for (int i = 10; i < 50; ++i) {
        const std::string name = (i % 3 == 0 ? "Part" : "part") + std::to_string(i) + (i % 4 == 0 ? ".TXT" : ".txt");
        dir.write("sub/" + name, randomText(random, sizes[static_cast<std::size_t>(i) % 10]));
        findList += "./sub/" + name + "\n";
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        dosList += ".\\SUB\\" + upper + "\r\n";
    }
    dir.write("find.lst", findList);
    dir.write("DOS.LST", dosList);
    // The folder's times fall behind the step of the clock they come from, so that its listing is kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const Outcome walked = runWith(dir, R"(SUB\*.TXT "needle" //R.OUT)", "1");
    ASSERT_EQ(walked.run.exitStatus, 0) << walked.run.err;
    for (const char* list : {"-find.lst", "-DOS.LST"}) {
        const std::string command = std::string(list) + R"( "needle" //R.OUT)";
        SCOPED_TRACE(command);
        EXPECT_TRUE(withHeaderNamesOnly(runWith(dir, command, "4").report) == withHeaderNamesOnly(walked.report));
        expectSameAsInTurn(dir, command);
    }
}

// Entries of the current folder, as find and a DOS user give them, are read ahead by a path made
// without a lookup of their folder; what each shows is still what its turn shows without workers:
// a hidden file, a directory and a missing name are reported missing, look-alikes and a name
// ending in a dot take the entry the lookup takes.
TEST(ProgramParallelTest, ListEntriesOfTheCurrentFolderShowWhatTheyShowInTurn) {
    const TempDir dir;
    for (const char* name : {"a.txt", "Part.txt", "part.txt", ".h.txt", "noext", "aux.c", "dir/b.txt"}) {
        dir.write(name, "needle in " + std::string(name) + "\n");
    }
    dir.write("L.LST",
              "./a.txt\na.txt\n.\\PART.TXT\r\npart.txt\n./.h.txt\n.h.txt\nNOEXT.\nnoext\naux.c\ndir\n./dir\n"
              ".\\.\\A.TXT\n./missing.txt\n");
    expectSameAsInTurn(dir, R"(-L.LST "needle" /R.OUT)");
}

// Every 40th block of the file holds the phrase, from its first block on.
std::string sparseNeedles(std::size_t bytes) {
    std::string text;
    for (std::size_t block = 0; text.size() < bytes; ++block) {
        text += block % 40 == 0 ? needleBlock(block) : std::string(testing::blockBytes - 1, 'x') + '\n';
    }
    text.resize(bytes);
    return text;
}

// A file of many pieces, small files read ahead whole, each longer than one short read, and a
// list of both: a read that gives less than it was asked for is read on from where it stopped.
TEST(ProgramParallelTest, AShortReadIsNoEndOfAFile) {
    const TempDir dir;
    dir.write("BIG.TXT", sparseNeedles(11 << 20));
    std::string list = "BIG.TXT\r\n";
    for (std::size_t i = 0; i < 40; ++i) {
        const std::string name = "F" + std::to_string(i) + ".TXT";
        dir.write("SMALL/" + name, sparseNeedles(4096 + 35 + i * 6400));
        if (i % 3 == 0) list += "SMALL\\" + name + "\r\n";
    }
    dir.write("L.LST", list + "SMALL\\F1*.TXT\r\n");
    for (const char* command : {R"(BIG.TXT "needle" /R.OUT)", R"(SMALL\*.TXT "needle" /R.OUT)", R"(-L.LST "needle")"}) {
        expectSameAsInTurn(dir, command);
    }
    // The header's four lines, then every 40th block of the 164,777.
    EXPECT_EQ(testing::linesOf(runWith(dir, R"(BIG.TXT "needle")", "1").run.out).size(), 4 + 4120);
}

// Reads the program's output from descriptor into shown until it holds text, or to its end.
void readOutput(int descriptor, std::string& shown, const std::string& text = {}) {
    std::vector<char> bytes(65536);
    while (text.empty() || shown.find(text) == std::string::npos) {
        const ssize_t got = read(descriptor, bytes.data(), bytes.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        shown.append(bytes.data(), static_cast<std::size_t>(got));
    }
}

// Lines added to a list while its first file is scanned, after the workers have read it to its
// end, are read where a reading of one line at a time reads them: after the lines before them.
TEST(ProgramParallelTest, LinesAddedToAListDuringTheRunAreScannedAtTheirTurn) {
    const TempDir dir;
    // Its match lines are more than the pipe they go to holds: until the test reads them, the
    // run waits in the middle of them.
    testing::writeLongFile(dir.path() / "BIG.TXT", 100000);
    dir.write("A.TXT", "needle");
    std::vector<std::string> outputs;
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(std::string("GLEANER_THREADS=") + threads);
        // Its last line is cut short, to be ended by the lines added.
        dir.write("L.LST", "BIG.TXT\r\nA.");
        int output[2];
        ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
        StartedProgram::Options options;
        options.output = output[1];
        options.threads = threads;
        StartedProgram program({GLEANER_BINARY, R"(-L.LST "needle")"}, dir.path(), options);
        close(output[1]);
        std::string shown;
        readOutput(output[0], shown, "FILE: BIG.TXT");
        std::ofstream(dir.path() / "L.LST", std::ios::binary | std::ios::app) << "TXT\r\n"
                                                                              << testing::repeated("A.TXT\r\n", 100);
        readOutput(output[0], shown);
        close(output[0]);
        EXPECT_EQ(program.finish(), 0) << program.err();
        const std::vector<std::string> lines = testing::linesOf(shown);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.starts_with("FILE: "); }),
                  102);
        outputs.push_back(shown);
    }
    EXPECT_TRUE(outputs[0] == outputs[1]) << "the screen lines differ";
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
    // Its output in a directory of its own, so that runs go at once.
    const TempDir outputs;
    testing::StartedProgram program({"/bin/sh", "-c", "cd \"$2\" && ulimit " + limit + " && exec \"$0\" \"$1\"",
                                     GLEANER_BINARY, command, dir.path().string()},
                                    outputs.path(), {.user = {}, .output = {}, .threads = threads, .input = {}});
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
        const long least = testing::leastPassing(2, 64, 1, [&](long limit) {
            return runUnderLimit(dir, "-n " + std::to_string(limit), command, "1").out == inTurn.out;
        });
        ASSERT_LT(least, 64);
        testing::checkEachAtOnce(std::vector<long>{least, least + 1, least + 2}, [&](long limit) {
            SCOPED_TRACE("ulimit -n " + std::to_string(limit));
            const ProgramRun ahead = runUnderLimit(dir, "-n " + std::to_string(limit), command, "16");
            EXPECT_EQ(ahead.exitStatus, 0);
            EXPECT_EQ(ahead.err, "");
            EXPECT_TRUE(ahead.out == inTurn.out) << "the screen lines differ";
        });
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
    ASSERT_TRUE(completes(65536, "1"));
    const long least = testing::leastPassing(1024, 65536, 4, [&](long kibibytes) { return completes(kibibytes, "1"); });
    testing::checkEachAtOnce(std::vector<long>{1, 2, 4, 16, 64}, [&](long factor) {
        SCOPED_TRACE("ulimit -v " + std::to_string(least * factor));
        const ProgramRun ahead = runUnderLimit(dir, "-v " + std::to_string(least * factor), command, "16");
        EXPECT_EQ(ahead.exitStatus, 0);
        EXPECT_EQ(ahead.err, "");
        EXPECT_TRUE(ahead.out == inTurn.out) << "the screen lines differ";
    });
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
