// Whole runs that meet a fault of the machine: a full disk, a file that cannot be read, files
// and directories that change or vanish during the run, odd names, and signals. Each run must end
// as the program's rules say and leave a report file of whole lines with nothing earlier lost.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scan/block_reader.h"
#include "scan/parallel_pieces.h"
#include "support/fault_support.h"
#include "support/held_read.h"
#include "support/started_program.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::blockBytes;
using testing::earlierReport;
using testing::HeldRead;
using testing::needleBlock;
using testing::readFileBytes;
using testing::reportSection;
using testing::runGleaner;
using testing::StartedProgram;
using testing::TempDir;
using testing::wholeLinesOf;
using testing::writeLongFile;

constexpr auto deadline = 60s;
const std::string& rule = testing::ruleBytes;
constexpr std::uint64_t workerPiece = ParallelPieces::workerPieceSize;

// Whether a signal reaches a main thread that waits in a held read. ThreadSanitizer takes a
// signal in for the program only at a call it watches, and at times never passes on one that
// comes while the main thread waits in the preloaded library, outside its view; a run on one
// thread has nothing else for it to look at, so such runs are left to the other builds.
#if defined(__SANITIZE_THREAD__)
constexpr bool signalsReachAHeldMainThread = false;
#else
constexpr bool signalsReachAHeldMainThread = true;
#endif

// Waits until the file holds at least size bytes; false when a minute passed first.
bool waitUntilLonger(const fs::path& file, std::uintmax_t size) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::error_code ignored;
    while (fs::file_size(file, ignored) < size || ignored) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::vector<std::string> gleanerWith(const std::string& commandText) { return {GLEANER_BINARY, commandText}; }

// Waits until process pid's main thread waits in a write to its standard output, or for room
// in a pipe it writes to (its own non-blocking descriptor on it); false when it ended or a
// minute passed first.
bool waitUntilWritingOutput(pid_t pid) {
    const std::string writing = std::to_string(SYS_write) + " 0x1 ";
    const std::string awaitingRoom = std::to_string(SYS_ppoll) + " ";
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
        std::string now;
        if (!std::getline(syscall, now)) return false;
        if (now.starts_with(writing) || now.starts_with(awaitingRoom)) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(100us);
    }
}

// Reads from descriptor until every writer has closed it, a minute at most.
std::string readToTheEnd(int descriptor) {
    std::string bytes;
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        pollfd ready{descriptor, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        char piece[4096];
        const ssize_t got = read(descriptor, piece, sizeof piece);
        if (got <= 0) break;
        bytes.append(piece, static_cast<std::size_t>(got));
    }
    return bytes;
}

// A report-file line as plain output shows it: the rule as glyphs, no blanks at its end.
std::string shownAs(std::string line) {
    for (std::size_t at = line.find('\xC4'); at != std::string::npos; at = line.find('\xC4', at + 3)) {
        line.replace(at, 1, "\xE2\x94\x80");
    }
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// A small tmpfs over a directory, for as long as the instance lives.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& directory) : directory_(directory) {
        fs::create_directories(directory);
        if (mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=64k") == 0) {
            mounted_ = true;
        } else {
            why_ = std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    fs::path directory_;
    bool mounted_ = false;
    std::string why_;
};

class ProgramFaultTest : public ::testing::Test {
protected:
    // The report a complete run of command would write to an empty report file.
    std::string fullReport(const std::string& target) const { return fullReportIn(dir_.path(), target); }

    static std::string fullReportIn(const fs::path& directory, const std::string& target) {
        const testing::ProgramRun run = runGleaner({target, "needle", "//FULL.TXT"}, directory);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        std::string report = readFileBytes(directory / "FULL.TXT");
        fs::remove(directory / "FULL.TXT");
        return report;
    }

    // A report that fails for want of room: no message, the standard-error line, exit 2, and
    // the earlier report followed by whole lines only.
    void expectReportCutShort(const testing::ProgramRun& run, const std::string& reportName, const fs::path& report,
                              const std::string& full) {
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "gleaner: error 61: disk full: " + reportName + "\n");
        const std::string written = readFileBytes(report);
        EXPECT_TRUE(wholeLinesOf(written, full));
        EXPECT_GT(written.size(), earlierReport.size() + rule.size()) << "lines before the fault are kept";
        EXPECT_LT(written.size(), earlierReport.size() + full.size());
    }

    TempDir dir_;
};

TEST_F(ProgramFaultTest, AFullDiskUnderTheReportFileKeepsEveryWholeLine) {
    writeLongFile(dir_.path() / "BIG.TXT", 3000);
    const std::string full = fullReport("BIG.TXT");
    const SmallDisk disk(dir_.path() / "DISK");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << disk.why();
    // The earlier report ends with an end mark, which the new report overwrites.
    dir_.write("DISK/REPORT.TXT", earlierReport + "\x1A");
    const testing::ProgramRun run = runGleaner({"BIG.TXT", "needle", R"(//DISK\REPORT.TXT)"}, dir_.path());
    expectReportCutShort(run, R"(DISK\REPORT.TXT)", dir_.path() / "DISK/REPORT.TXT", full);
}

// The same fault without privileges: the file-size limit stops the writes part way, in the
// middle of the run or only as the last lines are written at its end. The signal of a write
// past the limit ends nothing, whether the shell ignores it or leaves it at its default.
TEST_F(ProgramFaultTest, TheFileSizeLimitUnderTheReportFileKeepsEveryWholeLine) {
    struct Case {
        std::size_t blocks;
        const char* limit;  // in blocks of 512 bytes
        const char* signalSetting;
    };
    for (const Case& c : {Case{3000, "128", "trap '' XFSZ;"}, Case{100, "4", "trap '' XFSZ;"}, Case{3000, "128", ""},
                          Case{100, "4", ""}}) {
        SCOPED_TRACE(std::to_string(c.blocks) + " " + c.signalSetting);
        writeLongFile(dir_.path() / "BIG.TXT", c.blocks);
        const std::string full = fullReport("BIG.TXT");
        dir_.write("REPORT.TXT", earlierReport);
        StartedProgram program({"/bin/sh", "-c", std::string(c.signalSetting) + " ulimit -f \"$2\"; exec \"$0\" \"$1\"",
                                GLEANER_BINARY, "BIG.TXT \"needle\" //REPORT.TXT", c.limit},
                               dir_.path(), {});
        const int status = program.finish();
        expectReportCutShort({program.out(), program.err(), status}, "REPORT.TXT", dir_.path() / "REPORT.TXT", full);
    }
}

TEST_F(ProgramFaultTest, AFileThatCannotBeReadEndsThePatternsWalk) {
    StartedProgram::Options options;
    std::vector<std::string> argv = gleanerWith(R"(*.TXT "needle" /REPORT.TXT)");
    if (geteuid() == 0) {
        // Root reads any file: the run is made as the unprivileged user nobody instead, from a
        // copy of the program that nobody can reach wherever the build tree lies.
        options.user = 65534;
        const auto reachable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(dir_.path(), reachable);
        argv[0] = (dir_.path() / "gleaner").string();
        fs::copy_file(GLEANER_BINARY, argv[0]);
        fs::permissions(argv[0], reachable);
    }
    dir_.write("A.TXT", needleBlock(0));
    fs::permissions(dir_.write("B.TXT", needleBlock(1)), fs::perms::none);
    dir_.write("C.TXT", needleBlock(2));
    fs::permissions(dir_.write("REPORT.TXT", earlierReport), fs::perms::all);

    // In turn, and with B and C read ahead, where B's failure comes again at its turn.
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(std::string("GLEANER_THREADS=") + threads);
        options.threads = threads;
        fs::permissions(dir_.write("REPORT.TXT", earlierReport), fs::perms::all);
        StartedProgram program(argv, dir_.path(), options);
        ASSERT_EQ(program.finish(), 2) << program.err();
        EXPECT_EQ(program.err(), "gleaner: error 75: path or file access error: B.TXT\n");
        // A was reported in full on both channels; nothing of B or C was.
        const std::string section = reportSection(R"(\A.TXT)", 1);
        EXPECT_EQ(readFileBytes(dir_.path() / "REPORT.TXT"), earlierReport + section);
        EXPECT_NE(program.out().find("--  " + needleBlock(0)), std::string::npos) << program.out();
        EXPECT_EQ(program.out().find("B.TXT"), std::string::npos) << program.out();
    }
}

// A file read ahead of its turn is shown as it was read even when it is gone by its turn: a
// reading in turn made at the moment the worker read it shows the same.
TEST_F(ProgramFaultTest, AFileRemovedAfterItsReadAheadIsShownAsRead) {
    constexpr std::size_t denseBlocks = 2000;
    const fs::path sub = dir_.makeDirectory("SUB");
    // Eight pieces for the workers, mostly a hole; the scan is held in the middle of them.
    writeLongFile(sub / "A.TXT", denseBlocks, 8 * workerPiece);
    dir_.write("SUB/B.TXT", needleBlock(7));
    dir_.write("REPORT.TXT", earlierReport);
    const HeldRead held("A.TXT", 4 * workerPiece);
    // With -p a file read ahead stays open, for a reading again after a key wait, so that the
    // test sees its read; with the screen off no key is waited for.
    StartedProgram program(held.around(gleanerWith(R"(SUB\*.TXT "needle" //REPORT.TXT -p)")), dir_.path(),
                           {.user = {}, .output = {}, .threads = "3", .input = {}});
    ASSERT_TRUE(held.waitUntilHeld(program.pid())) << "the scan of A.TXT was not seen";
    ASSERT_TRUE(program.waitUntilOpen(sub / "B.TXT")) << "B.TXT was not read ahead";
    ASSERT_TRUE(program.holdsOpen(sub / "A.TXT")) << "the scan of A.TXT ended too soon";
    ASSERT_TRUE(program.holdsOpen(sub / "B.TXT")) << "B.TXT was shown too soon";
    fs::remove_all(sub);
    held.letGo();
    EXPECT_EQ(program.finish(), 0);
    EXPECT_EQ(program.err(), "");
    EXPECT_EQ(readFileBytes(dir_.path() / "REPORT.TXT"), earlierReport + reportSection(R"(\A.TXT)", denseBlocks) +
                                                             reportSection(R"(\B.TXT)", 0) + "--  " + needleBlock(7) +
                                                             "\r\n");
}

// Each change is made while the program is held in the middle of the long first file.
TEST_F(ProgramFaultTest, FilesAndDirectoriesThatChangeDuringTheWalk) {
    constexpr std::size_t denseBlocks = 2000;
    constexpr std::uint64_t longLength = 8 * workerPiece;  // mostly a hole
    struct Change {
        const char* label;
        void (*make)(const fs::path& sub);
        int status;
        std::string err;
        bool bScanned;
    };
    const std::vector<Change> changes{
        {"the directory is removed", [](const fs::path& sub) { fs::remove_all(sub); }, 2,
         "gleaner: error 53: file not found: B.TXT\n", false},
        {"the file is truncated", [](const fs::path& sub) { fs::resize_file(sub / "A.TXT", 0); }, 0, "", true},
        {"the file grows",
         [](const fs::path& sub) { std::ofstream(sub / "A.TXT", std::ios::binary | std::ios::app) << "grown needle"; },
         0, "", true},
    };
    for (const char* threads : {"1", "3"}) {
        for (const Change& change : changes) {
            // Read ahead, B.TXT may be read before or after the removal (AFileRemovedAfterItsReadAheadIsShownAsRead).
            if (std::string(threads) != "1" && !change.bScanned) continue;
            SCOPED_TRACE(std::string(change.label) + ", GLEANER_THREADS=" + threads);
            const TempDir dir;
            const fs::path sub = dir.makeDirectory("SUB");
            writeLongFile(sub / "A.TXT", denseBlocks, longLength);
            dir.write("SUB/B.TXT", needleBlock(7));
            dir.write("REPORT.TXT", earlierReport);

            const HeldRead held("A.TXT", longLength / 2);
            StartedProgram program(held.around(gleanerWith(R"(SUB\*.TXT "needle" //REPORT.TXT)")), dir.path(),
                                   {.user = {}, .output = {}, .threads = threads, .input = {}});
            ASSERT_TRUE(held.waitUntilHeld(program.pid())) << "the scan of A.TXT was not seen";
            // Changed once a match is reported, so that every change meets a file in the middle of its scan.
            const std::size_t firstMatch = (earlierReport + reportSection(R"(\A.TXT)", 1)).size();
            ASSERT_TRUE(waitUntilLonger(dir.path() / "REPORT.TXT", firstMatch));
            ASSERT_TRUE(program.holdsOpen(sub / "A.TXT")) << "the scan of A.TXT ended too soon";
            change.make(sub);
            held.letGo();

            EXPECT_EQ(program.finish(), change.status);
            EXPECT_EQ(program.err(), change.err);
            EXPECT_EQ(program.out(), "");
            const std::string report = readFileBytes(dir.path() / "REPORT.TXT");
            const std::string bSection = reportSection(R"(\B.TXT)", 0) + "--  " + needleBlock(7) + "\r\n";
            EXPECT_EQ(report.ends_with(bSection), change.bScanned);
            std::string aSection = report.substr(0, report.size() - (change.bScanned ? bSection.size() : 0));
            if (std::string(change.label) == "the file grows") {
                const std::string grownLine = "--  grown needle\r\n";
                ASSERT_TRUE(aSection.ends_with(grownLine));
                aSection.resize(aSection.size() - grownLine.size());
            }
            EXPECT_TRUE(wholeLinesOf(aSection, reportSection(R"(\A.TXT)", denseBlocks)));
            if (std::string(change.label) != "the file is truncated") {
                EXPECT_EQ(aSection, earlierReport + reportSection(R"(\A.TXT)", denseBlocks));
            }
        }
    }
}

// The failure comes before the trap, so it is the one told on the screen as "Error" and its number.
TEST_F(ProgramFaultTest, AWorkingDirectoryRemovedBeforeTheRun) {
    const fs::path gone = dir_.makeDirectory("GONE");
    dir_.write("GONE/A.TXT", needleBlock(0));
    StartedProgram program({"/bin/sh", "-c", "cd \"$1\" && rm -r \"$1\" && exec \"$0\" \"$2\"", GLEANER_BINARY,
                            gone.string(), "A.TXT \"needle\" /REPORT.TXT"},
                           dir_.path(), {});
    EXPECT_EQ(program.finish(), 2);
    EXPECT_EQ(program.out(), "Error 76\n");
    EXPECT_EQ(program.err(), "gleaner: error 76: path not found: C:\n");
    EXPECT_FALSE(fs::exists(dir_.path() / "REPORT.TXT"));
}

TEST_F(ProgramFaultTest, ASymbolicLinkLoopInANameIsAPathNotFound) {
    fs::create_symlink("LOOP", dir_.path() / "LOOP");
    dir_.write("A.TXT", needleBlock(0));
    dir_.write("LIST.LST", "A.TXT\r\nLOOP\\B.TXT\r\nA.TXT\r\n");
    const std::string aSection = reportSection("A.TXT", 1);
    const std::string aScreen =
        "──────────────────────────────────────────────────\nFILE: A.TXT\n"
        "SEARCHING FOR ** NEEDLE **\n\n--  " +
        needleBlock(0) + "\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        std::string report;
        std::string err;
    };
    const std::vector<Case> cases{
        {{R"(LOOP\A.TXT)", "needle", "/REPORT.TXT"},
         "PATH NOT FOUND - PLEASE CHECK\n",
         "",
         "gleaner: error 76: path not found: LOOP\\A.TXT\n"},
        {{"A.TXT", "needle", R"(/LOOP\REPORT.TXT)"},
         "PATH NOT FOUND - PLEASE CHECK\n",
         "",
         "gleaner: error 76: path not found: LOOP\\REPORT.TXT\n"},
        {{"-LIST.LST", "needle", "/REPORT.TXT"},
         aScreen + "PATH NOT FOUND - PLEASE CHECK\n",
         aSection,
         "gleaner: error 76: path not found: LOOP\\B.TXT\n"},
        {{"LOOP", "needle"},
         "LOOP DOES NOT EXIST OR IS NOT A FILE\n",
         "",
         "gleaner: LOOP does not exist or is not a file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        fs::remove(dir_.path() / "REPORT.TXT");
        const testing::ProgramRun run = runGleaner(c.arguments, dir_.path());
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        if (!c.report.empty()) {
            EXPECT_EQ(readFileBytes(dir_.path() / "REPORT.TXT"), c.report);
        }
    }
}

TEST_F(ProgramFaultTest, NamesWithBlanksHighBytesAndTwoHundredFiftyFiveCharacters) {
    const std::string latin = "caf\xE9.txt";  // a byte above 7Fh, not UTF-8
    const std::string longName = std::string(251, 'n') + ".txt";
    dir_.write("MY DIR/MY FILE.TXT", needleBlock(1));
    dir_.write("HIGH/" + latin, needleBlock(2));
    dir_.write("HIGH/" + longName, needleBlock(3));
    dir_.write("LIST.LST", "MY DIR\\MY FILE.TXT\r\nMY DIR\\*.TXT\r\nHIGH\\*.TXT\r\n");
    const testing::ProgramRun run = runGleaner({"-LIST.LST", "needle", "/REPORT.TXT"}, dir_.path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::string upperLong = std::string(251, 'N') + ".TXT";
    // The header shows the glyph of byte E9h (Θ); the report file keeps the byte itself.
    EXPECT_NE(run.out.find("FILE: \\CAFΘ.TXT\n"), std::string::npos) << run.out;
    EXPECT_EQ(readFileBytes(dir_.path() / "REPORT.TXT"),
              reportSection(R"(MY DIR\MY FILE.TXT)", 0) + "--  " + needleBlock(1) + "\r\n" +
                  reportSection(R"(\MY FILE.TXT)", 0) + "--  " + needleBlock(1) + "\r\n" +
                  reportSection("\\CAF\xE9.TXT", 0) + "--  " + needleBlock(2) + "\r\n" +
                  reportSection("\\" + upperLong, 0) + "--  " + needleBlock(3) + "\r\n");

    // A name is cut at 255 characters before the disk is asked; the message shows all of it.
    dir_.write(std::string(100, 'd') + "/" + longName, needleBlock(4));
    const std::string tooLong = std::string(100, 'd') + "\\" + longName;
    const testing::ProgramRun cut = runGleaner({tooLong, "needle"}, dir_.path());
    EXPECT_EQ(cut.exitStatus, 2);
    std::string shown = cut.out;
    std::erase(shown, '\n');
    EXPECT_EQ(shown, std::string(100, 'D') + "\\" + upperLong + " DOES NOT EXIST OR IS NOT A FILE");
    EXPECT_EQ(cut.err, "gleaner: " + tooLong + " does not exist or is not a file\n");

    // A name told on standard error never carries its raw bytes.
    dir_.write("BAD.LST", "HIGH\\caf\xE9.tx?\r\n");
    const testing::ProgramRun bad = runGleaner({"-BAD.LST", "needle"}, dir_.path());
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_EQ(bad.err, "gleaner: error 64: bad file name: HIGH\\caf\\xe9.tx?\n");
}

// Under every limit of the address space from where the program can start to where it completes,
// a run that runs out of memory ends in order: status 2, its line on standard error, and a report
// of whole lines with nothing earlier lost.
TEST_F(ProgramFaultTest, RunningOutOfMemoryEndsTheRunInOrder) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than any limit leaves";
#endif
    constexpr std::size_t blocks = 3000;
    writeLongFile(dir_.path() / "BIG.TXT", blocks);
    const std::string full = reportSection("BIG.TXT", blocks);
    enum class Ended { completed, outOfMemory, notStarted };
    // The run under a limit of kibibytes, in a directory of its own so that runs go at once; a
    // failure of its checks fails the test.
    const auto runUnder = [&](long kibibytes) {
        SCOPED_TRACE(kibibytes);
        const TempDir dir;
        fs::create_hard_link(dir_.path() / "BIG.TXT", dir.path() / "BIG.TXT");
        dir.write("REPORT.TXT", earlierReport);
        StartedProgram program({"/bin/sh", "-c", "ulimit -v \"$2\" && exec \"$0\" \"$1\"", GLEANER_BINARY,
                                "BIG.TXT \"needle\" /REPORT.TXT", std::to_string(kibibytes)},
                               dir.path(), {});
        const int status = program.finish();
        const std::string err = program.err();
        // The loader found no room for the libraries: the program never began.
        if (status == 127 && !err.starts_with("gleaner:")) return Ended::notStarted;
        const std::string report = readFileBytes(dir.path() / "REPORT.TXT");
        if (status == 0) {
            EXPECT_EQ(report, earlierReport + full);
            return Ended::completed;
        }
        EXPECT_EQ(status, 2);
        EXPECT_EQ(err, "gleaner: error 51: internal error: out of memory\n");
        EXPECT_TRUE(wholeLinesOf(report, full));
        return Ended::outOfMemory;
    };
    // The least limit that lets the run complete, then every page below it down to where the
    // program cannot start at all.
    ASSERT_EQ(runUnder(1L << 20), Ended::completed);
    const long completing = testing::leastPassing(
        1024, 1L << 20, 4, [&](long kibibytes) { return runUnder(kibibytes) == Ended::completed; });
    // Pages below it are tried a batch at once; the batches go down until sixteen pages in a
    // row left no room to start.
    constexpr long batch = 16;
    int outOfMemory = 0;
    for (long top = completing - 4, notStarted = 0; notStarted < 16 && top > 0 && !HasFailure(); top -= 4 * batch) {
        std::vector<long> limits;
        for (long limit = top; limit > top - 4 * batch && limit > 0; limit -= 4) limits.push_back(limit);
        std::vector<Ended> ended(limits.size());
        testing::checkEachIndexAtOnce(limits.size(), [&](std::size_t i) { ended[i] = runUnder(limits[i]); });
        for (std::size_t i = 0; i < ended.size() && notStarted < 16; ++i) {
            notStarted = ended[i] == Ended::notStarted ? notStarted + 1 : 0;
            outOfMemory += ended[i] == Ended::outOfMemory ? 1 : 0;
        }
    }
    EXPECT_GT(outOfMemory, 0);
}

// Signals during a long scan with the screen off, once every match line has ended: the
// report holds them all, and the exit status tells how the run ended.
TEST_F(ProgramFaultTest, SignalsDuringALongScanWithTheScreenOff) {
    constexpr std::size_t denseBlocks = 20000;
    // Two pieces past the last match, and the pieces that workers read ahead of the report:
    // a read held there comes once the last match's piece has been reported.
    const std::uint64_t pastMatches = denseBlocks * blockBytes + (2 + ParallelPieces::piecesInFlight(3)) * workerPiece;
    writeLongFile(dir_.path() / "BIG.TXT", denseBlocks, pastMatches + 2 * workerPiece);
    const std::string full = reportSection("BIG.TXT", denseBlocks);
    HeldRead held("BIG.TXT", pastMatches);
    struct Case {
        const char* label;
        std::vector<int> signals;
        int status;
    };
    const std::vector<Case> cases{
        {"SIGTERM", {SIGTERM}, 128 + SIGTERM},
        {"SIGHUP", {SIGHUP}, 128 + SIGHUP},
        {"SIGQUIT", {SIGQUIT}, 128 + SIGQUIT},
        {"SIGXCPU", {SIGXCPU}, 128 + SIGXCPU},
        {"SIGALRM", {SIGALRM}, 128 + SIGALRM},
        {"SIGVTALRM", {SIGVTALRM}, 128 + SIGVTALRM},
        {"SIGPROF", {SIGPROF}, 128 + SIGPROF},
        {"SIGUSR1", {SIGUSR1}, 128 + SIGUSR1},
        {"SIGUSR2", {SIGUSR2}, 128 + SIGUSR2},
        {"SIGSEGV", {SIGSEGV}, 128 + SIGSEGV},
        // The first Ctrl+C asks for a break, which waits for screen text that never comes.
        {"one SIGINT", {SIGINT}, 0},
        {"two SIGINTs", {SIGINT, SIGINT}, 128 + SIGINT},
    };
    // Read in turn on the main thread, and in pieces on three workers.
    for (const char* threads : {"1", "3"}) {
        if (!signalsReachAHeldMainThread && std::string(threads) == "1") continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + ", GLEANER_THREADS=" + threads);
            dir_.write("REPORT.TXT", earlierReport);
            held.holdAgain();
            StartedProgram program(held.around(gleanerWith(R"(BIG.TXT "needle" //REPORT.TXT)")), dir_.path(),
                                   {.user = {}, .output = {}, .threads = threads, .input = {}});
            ASSERT_TRUE(held.waitUntilHeld(program.pid()));
            for (const int signalNumber : c.signals) {
                program.send(signalNumber);
                std::this_thread::sleep_for(20ms);
            }
            // A signal that ends the run ends it in the held read; the break key's end waits
            // for the scan to go on.
            if (c.signals.front() == SIGINT) held.letGo();
            EXPECT_EQ(program.finish(), c.status);
            EXPECT_EQ(program.out(), "");
            EXPECT_EQ(program.err(), "");
            EXPECT_EQ(readFileBytes(dir_.path() / "REPORT.TXT"), earlierReport + full);
        }
    }
}

// The screen's lines before the file section it showed last, of which every line must be in
// the report: a section's first lines may be shown before they are ended in the report.
std::size_t linesBeforeLastSection(const std::string& shown) {
    const std::vector<std::string> lines = testing::linesOf(shown.substr(0, shown.rfind('\n') + 1));
    const auto last = std::find(lines.rbegin(), lines.rend(), testing::ruleGlyphs);
    return last == lines.rend() ? 0 : static_cast<std::size_t>(lines.rend() - last - 1);
}

// A crash on any thread, the main one or a worker, ends the run as the crash's signal does and
// leaves the report with every line shown: a worker's own descriptors are not the program's,
// and what the C library tells on a worker before it aborts reaches standard error. The
// workers move to descriptor tables of their own for the many small files of a list.
TEST_F(ProgramFaultTest, ACrashOnAWorkerEndsTheRunAsOneOnTheMainThread) {
    std::string names;
    // A hundred to a directory: each of a list's entries is looked up in its directory's listing.
    for (int folder = 0; folder < 20; ++folder) {
        for (int i = 0; i < 100; ++i) {
            const std::string name = "D" + std::to_string(folder) + "/F" + std::to_string(i) + ".TXT";
            dir_.write(name, "needle " + std::to_string(i) + "\r\n");
            names += "D" + std::to_string(folder) + "\\F" + std::to_string(i) + ".TXT\r\n";
        }
    }
    dir_.write("FULL.LST", names);
    const std::string full = fullReport("-FULL.LST");
    // The same files and then a FIFO held open, whose read waits: a signal sent then finds
    // every file's lines shown and ended.
    dir_.write("WAIT.LST", names + "FEED\r\n");
    const fs::path feed = dir_.path() / "FEED";
    ASSERT_EQ(mkfifo(feed.c_str(), 0600), 0);
    const int writer = open(feed.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string waiting = full + reportSection("FEED", 0);
    const std::string assertionMessage = "Assertion `workerMayOpen' failed.";
    enum class Crash {
        mainThread,  // the signal sent to the main thread once the run waits
        worker,      // to a worker
        assertion,   // an assertion that fails at the 100th open of a worker
    };
    struct Case {
        const char* label;
        int signalNumber;
        Crash crash;
    };
    const std::vector<Case> cases{
        {"SIGSEGV to the main thread", SIGSEGV, Crash::mainThread},
        {"SIGSEGV to a worker", SIGSEGV, Crash::worker},
        {"SIGABRT to the main thread", SIGABRT, Crash::mainThread},
        {"SIGABRT to a worker", SIGABRT, Crash::worker},
        {"an assertion that fails on a worker", SIGABRT, Crash::assertion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dir_.write("REPORT.TXT", earlierReport);
        const bool assertionFails = c.crash == Crash::assertion;
        std::vector<std::string> argv =
            gleanerWith(assertionFails ? R"(-FULL.LST "needle" /REPORT.TXT)" : R"(-WAIT.LST "needle" /REPORT.TXT)");
        if (assertionFails) {
            // The sanitizers' runtime then comes second among the libraries.
            argv.insert(argv.begin(), {"/usr/bin/env", std::string("LD_PRELOAD=") + GLEANER_WORKER_ASSERTION,
                                       "GLEANER_WORKER_ASSERTION=100", "ASAN_OPTIONS=verify_asan_link_order=0"});
        }
        StartedProgram program(argv, dir_.path(), {.user = {}, .output = {}, .threads = "16", .input = {}});
        if (!assertionFails) {
            ASSERT_TRUE(program.waitForOutput("FILE: FEED")) << program.err();
            if (c.crash == Crash::worker) {
                ASSERT_TRUE(testing::signalWorkerThread(program.pid(), c.signalNumber));
            } else {
                ASSERT_EQ(syscall(SYS_tgkill, program.pid(), program.pid(), c.signalNumber), 0);
            }
        }
        EXPECT_EQ(program.finish(), 128 + c.signalNumber);
        const std::string report = readFileBytes(dir_.path() / "REPORT.TXT");
        if (assertionFails) {
            EXPECT_NE(program.err().find(assertionMessage), std::string::npos) << program.err();
            EXPECT_TRUE(wholeLinesOf(report, full));
            const auto reported = static_cast<std::size_t>(std::count(report.begin(), report.end(), '\n')) - 1;
            EXPECT_GE(reported, linesBeforeLastSection(program.out())) << "the report lost lines that were shown";
        } else {
            EXPECT_EQ(program.err(), "");
            EXPECT_TRUE(report == earlierReport + waiting) << "the report lost lines that were shown";
        }
    }
    close(writer);
}

// The workers are threads of the program's own: GLEANER_THREADS=1 runs it on its main thread
// alone, and a pool of three adds three.
TEST_F(ProgramFaultTest, OneThreadStartsNoWorker) {
    writeLongFile(dir_.path() / "BIG.TXT", 1, 8 * workerPiece);
    // The threads of the process in the middle of a long scan.
    const auto runningWith = [&](const char* threads) {
        const HeldRead held("BIG.TXT", 4 * workerPiece);
        StartedProgram program(held.around(gleanerWith(R"(BIG.TXT "needle" //REPORT.TXT)")), dir_.path(),
                               {.user = {}, .output = {}, .threads = threads, .input = {}});
        EXPECT_TRUE(held.waitUntilHeld(program.pid()));
        const auto tasks = std::filesystem::path("/proc") / std::to_string(program.pid()) / "task";
        const auto running =
            std::distance(std::filesystem::directory_iterator(tasks), std::filesystem::directory_iterator());
        program.send(SIGTERM);
        EXPECT_EQ(program.finish(), 128 + SIGTERM);
        return running;
    };
    if (signalsReachAHeldMainThread) {
        EXPECT_EQ(runningWith("1"), 1) << "the main thread alone";
    }
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime starts a thread of its own once there are others.
    EXPECT_GE(runningWith("3"), 4) << "three workers beside the main thread";
#else
    EXPECT_EQ(runningWith("3"), 4) << "three workers beside the main thread";
#endif
}

// Ctrl+Z during a long scan with the screen off: the report holds every ended line while the
// program is stopped, and once it goes on and ends, holds each of them once.
TEST_F(ProgramFaultTest, AStopDuringALongScanLeavesEveryEndedLineInTheReportOnce) {
    if (!signalsReachAHeldMainThread) GTEST_SKIP() << "a run on one thread, whose signals ThreadSanitizer may lose";
    constexpr std::size_t denseBlocks = 20000;
    const std::uint64_t pastMatches = denseBlocks * blockBytes + 2 * BlockReader::defaultPieceSize;
    writeLongFile(dir_.path() / "BIG.TXT", denseBlocks, pastMatches + workerPiece);
    const std::string expected = earlierReport + reportSection("BIG.TXT", denseBlocks);
    dir_.write("REPORT.TXT", earlierReport);
    // Read in turn on the main thread: a read held past the matches comes once they are all reported.
    const HeldRead held("BIG.TXT", pastMatches);
    StartedProgram program(held.around(gleanerWith(R"(BIG.TXT "needle" //REPORT.TXT)")), dir_.path(),
                           {.user = {}, .output = {}, .threads = "1", .input = {}});
    ASSERT_TRUE(held.waitUntilHeld(program.pid()));
    program.send(SIGTSTP);
    ASSERT_TRUE(waitUntilLonger(dir_.path() / "REPORT.TXT", expected.size()));
    EXPECT_EQ(readFileBytes(dir_.path() / "REPORT.TXT"), expected);
    program.send(SIGCONT);
    program.send(SIGTERM);
    EXPECT_EQ(program.finish(), 128 + SIGTERM);
    EXPECT_EQ(readFileBytes(dir_.path() / "REPORT.TXT"), expected);
}

// A reader of the screen report that goes away ends the run at once, as the default action of
// SIGPIPE does, and the report file holds every line the screen showed. The pipe is left full,
// so that the program waits in the write of a chunk of screen rows: the report holds the lines
// of that chunk too, as it does whenever a signal comes during the write.
TEST_F(ProgramFaultTest, AScreenReaderThatGoesAwayLeavesEveryShownLineInTheReport) {
    constexpr std::size_t denseBlocks = 5000;
    writeLongFile(dir_.path() / "BIG.TXT", denseBlocks);
    const std::string full = reportSection("BIG.TXT", denseBlocks);
    dir_.write("REPORT.TXT", earlierReport);
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const int room = fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096);
    ASSERT_GE(room, 4096);
    StartedProgram program(gleanerWith(R"(BIG.TXT "needle" /REPORT.TXT)"), dir_.path(),
                           {.user = std::nullopt, .output = pipeEnds[1], .threads = nullptr, .input = {}});
    close(pipeEnds[1]);
    // The rows of the header (the rule's 50 glyphs take three bytes each) and of each match.
    constexpr int headerBytes = 50 * 3 + 1 + 14 + 27 + 1;
    constexpr int matchBytes = 4 + blockBytes + 1;
    int held = 0;
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (held <= room - matchBytes && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
        ASSERT_EQ(ioctl(pipeEnds[0], FIONREAD, &held), 0);
    }
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(ioctl(pipeEnds[0], FIONREAD, &held), 0);
    close(pipeEnds[0]);
    EXPECT_EQ(program.finish(), 128 + SIGPIPE);
    EXPECT_EQ(program.err(), "");
    ASSERT_GT(held, headerBytes);
    // The last row that reached the pipe may be cut.
    const std::size_t shown = static_cast<std::size_t>((held - headerBytes) / matchBytes);
    const std::size_t inChunk = 65536 / matchBytes + 1;
    const std::string report = readFileBytes(dir_.path() / "REPORT.TXT");
    ASSERT_TRUE(report.starts_with(earlierReport));
    EXPECT_TRUE(wholeLinesOf(report, full));
    EXPECT_GE(report.size(), earlierReport.size() + reportSection("BIG.TXT", shown + 1).size());
    EXPECT_LE(report.size(), earlierReport.size() + reportSection("BIG.TXT", shown + inChunk).size());
}

// However a run ends before its time, the report file holds every line that the screen showed,
// whole: a signal that ends it, the break key, and a failure of the screen's output. Standard
// output is a pipe of one page that no one reads, or a file under a limit of one page: the run
// stops in the write of its screen rows, and as the first file grows by a few bytes a run, the
// row cut there is each of a file's lines in turn, the header's among them.
TEST_F(ProgramFaultTest, EveryLineTheScreenShowedIsInTheReportHoweverTheRunEnds) {
    const std::string command = R"(D\*.TXT "needle" /REPORT.TXT)";
    enum class End { signal, breakKey, failure };
    struct Case {
        const char* label;
        End end;
        int status;
        const char* err;
    };
    const std::vector<Case> cases{
        {"SIGTERM", End::signal, 128 + SIGTERM, ""},
        {"Ctrl+C", End::breakKey, 128 + SIGINT, ""},
        {"standard output past the file-size limit", End::failure, 2,
         "gleaner: error 61: disk full: standard output\n"},
    };
    const std::string block = "needle" + std::string(blockBytes - 6, 'x');
    std::vector<std::size_t> lengths;
    for (std::size_t length = 6; length < 6 + 280; length += 14) lengths.push_back(length);
    // Each length in a tree of its own, all at once.
    testing::checkEachAtOnce(lengths, [&](std::size_t length) {
        const TempDir dir;
        for (int i = 0; i < 40; ++i) {
            dir.write("D/F" + std::to_string(10 + i) + ".TXT", i % 3 == 0 ? "nothing\n" : "a needle here\n");
        }
        std::string first;
        while (first.size() + blockBytes <= length) first += block;
        dir.write("D/A.TXT", first + block.substr(0, length - first.size()));
        const std::string full = fullReportIn(dir.path(), R"(D\*.TXT)");
        for (const char* threads : {"1", static_cast<const char*>(nullptr)}) {
            for (const Case& c : cases) {
#if defined(__SANITIZE_THREAD__)
                // Under ThreadSanitizer on a loaded machine the report file is told as the one
                // past the shared limit now and then (the two meet it within a line of each
                // other); the ci and sanitize builds hold the order.
                if (c.end == End::failure) continue;
#endif
                SCOPED_TRACE(std::string(c.label) + ", A.TXT of " + std::to_string(length) + " bytes" +
                             (threads != nullptr ? ", GLEANER_THREADS=1" : ""));
                dir.write("REPORT.TXT", earlierReport);
                std::string shown;
                int status = 0;
                std::string err;
                if (c.end == End::failure) {
                    StartedProgram program(
                        {"/bin/sh", "-c", "ulimit -f 8; exec \"$0\" \"$1\"", GLEANER_BINARY, command}, dir.path(),
                        {.user = {}, .output = {}, .threads = threads, .input = {}});
                    status = program.finish();
                    shown = program.out();
                    err = program.err();
                } else {
                    int pipeEnds[2];
                    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
                    ASSERT_EQ(fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096), 4096);
                    StartedProgram program(gleanerWith(command), dir.path(),
                                           {.user = {}, .output = pipeEnds[1], .threads = threads, .input = {}});
                    close(pipeEnds[1]);
                    EXPECT_TRUE(waitUntilWritingOutput(program.pid()));
                    program.send(c.end == End::signal ? SIGTERM : SIGINT);
                    shown = readToTheEnd(pipeEnds[0]);
                    close(pipeEnds[0]);
                    status = program.finish();
                    err = program.err();
                }
                // A break that comes while the last chunk waits, after the last screen text,
                // lets the run complete, as a break with the screen off does.
                if (c.end == End::breakKey && status == 0) status = c.status;
                EXPECT_EQ(status, c.status);
                EXPECT_EQ(err, c.err);
                const std::string report = readFileBytes(dir.path() / "REPORT.TXT");
                ASSERT_TRUE(wholeLinesOf(report, full));
                // A row that the failure cut short is no line shown.
                const std::vector<std::string> shownLines = testing::linesOf(shown.substr(0, shown.rfind('\n') + 1));
                std::vector<std::string> reportLines = testing::linesOf(report.substr(earlierReport.size()));
                for (std::string& line : reportLines) line = shownAs(line.substr(0, line.size() - 1));
                EXPECT_GE(reportLines.size(), shownLines.size()) << "every line shown";
                std::size_t besides = 0;
                for (std::size_t i = shownLines.size(); i < reportLines.size(); ++i)
                    besides += reportLines[i].size() + 1;
                EXPECT_LE(besides, 65536u) << "the lines of the chunk being written at most besides";
                const auto both = static_cast<std::ptrdiff_t>(std::min(reportLines.size(), shownLines.size()));
                EXPECT_EQ(std::vector(reportLines.begin(), reportLines.begin() + both),
                          std::vector(shownLines.begin(), shownLines.begin() + both));
            }
        }
    });
}

}  // namespace
}  // namespace gleaner
