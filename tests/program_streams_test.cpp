// Pipes, FIFOs and disks searched by the built program: read to their end, waited for, and
// stopped by the break key.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/started_program.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

using testing::linesOf;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::PipeFeeder;
using testing::ProgramRun;
using testing::readFileBytes;
using testing::runGleaner;
using testing::StartedProgram;
using testing::TempDir;

constexpr int interrupted = 130;

// What plain output shows for one scanned file searched for NEEDLE.
std::vector<std::string> fileLines(const std::string& shown, const std::string& last) {
    return {testing::ruleGlyphs, "FILE: " + shown, "SEARCHING FOR ** NEEDLE **", "", last};
}

std::string block(const std::string& text) {
    std::string bytes = text;
    bytes.resize(70, '.');
    return bytes;
}

struct Pipe {
    Pipe() {
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        closeReader();
        closeWriter();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int reader() const { return ends[0]; }
    // Hands the write end over to its new owner.
    int takeWriter() { return std::exchange(ends[1], -1); }
    void closeReader() {
        if (ends[0] >= 0) close(std::exchange(ends[0], -1));
    }
    void closeWriter() {
        if (ends[1] >= 0) close(std::exchange(ends[1], -1));
    }
    int ends[2] = {-1, -1};
};

// Writes into a pipe without a pause until its reader has gone.
class EndlessWriter {
public:
    explicit EndlessWriter(int writer)
        : thread_([writer] {
              sigset_t broken;
              sigemptyset(&broken);
              sigaddset(&broken, SIGPIPE);
              pthread_sigmask(SIG_BLOCK, &broken, nullptr);
              const std::string bytes(65536, 'y');
              while (write(writer, bytes.data(), bytes.size()) > 0 || errno == EINTR) {}
              close(writer);
          }) {}
    ~EndlessWriter() { thread_.join(); }
    EndlessWriter(const EndlessWriter&) = delete;
    EndlessWriter& operator=(const EndlessWriter&) = delete;

private:
    std::thread thread_;
};

// A loop device over an image file, detached again at the end; none where the machine does
// not allow it.
class LoopDisk {
public:
    explicit LoopDisk(const fs::path& image) {
        if (geteuid() != 0) {
            why_ = "attaching a loop device needs root";
            return;
        }
        std::string shown = testing::commandOutput({"losetup", "--find", "--show", image.string()});
        while (!shown.empty() && shown.back() == '\n') shown.pop_back();
        if (shown.empty() || !fs::is_block_file(shown)) {
            why_ = "losetup could not attach a loop device here";
            return;
        }
        device_ = shown;
    }
    ~LoopDisk() {
        if (!device_.empty()) testing::commandOutput({"losetup", "-d", device_.string()});
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool attached() const { return !device_.empty(); }
    const std::string& why() const { return why_; }
    const fs::path& device() const { return device_; }

private:
    fs::path device_;
    std::string why_;
};

class ProgramStreamsTest : public ::testing::Test {
protected:
    TempDir dir_;
};

// Standard input as C:\DEV\STDIN, from a writer that pauses every 16 KiB: blocks keep their
// places across the writes, and the phrase in the last write is found.
TEST_F(ProgramStreamsTest, APipeFedSlowlyIsSearchedToItsEnd) {
    std::string bytes;
    for (int i = 0; i < 1500; ++i) bytes += block("filler " + std::to_string(i));
    const std::string last = block("the needle, in the last write");
    bytes += last + "tail";
    Pipe input;
    const PipeFeeder feeder(input.takeWriter(), bytes, 16384);
    StartedProgram program({GLEANER_BINARY, R"(C:\DEV\STDIN "needle")"}, dir_.path(),
                           {.user = {}, .output = {}, .threads = nullptr, .input = input.reader()});
    input.closeReader();
    ASSERT_EQ(program.finish(), 0) << program.err();
    EXPECT_EQ(linesOf(program.out()), fileLines(R"(C:\DEV\STDIN)", "--  " + last)) << program.err();
}

// With the screen off and standard error not a terminal, a run that lasts well past the progress
// line's half second writes nothing to standard error, nor to standard output.
TEST_F(ProgramStreamsTest, APlainRunWithTheScreenOffShowsNoProgressLine) {
    Pipe input;
    StartedProgram program({GLEANER_BINARY, R"(C:\DEV\STDIN "needle" //OUT.TXT)"}, dir_.path(),
                           {.user = {}, .output = {}, .threads = nullptr, .input = input.reader()});
    input.closeReader();
    const std::string first(std::size_t{70} * 4300, 'x');
    ASSERT_EQ(write(input.ends[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    // The run is kept going for a while: its length, not its speed, is what matters here.
    std::this_thread::sleep_for(800ms);
    const std::string last = block("the needle");
    ASSERT_EQ(write(input.ends[1], last.data(), last.size()), static_cast<ssize_t>(last.size()));
    input.closeWriter();
    ASSERT_EQ(program.finish(), 0) << program.err();
    EXPECT_EQ(program.err(), "");
    EXPECT_EQ(program.out(), "");
    EXPECT_NE(readFileBytes(dir_.path() / "OUT.TXT").find("--  " + last), std::string::npos);
}

// A search list through a pipe, its line a.txt.bak across the first 4096 bytes, written apart.
TEST_F(ProgramStreamsTest, AListThroughAPipeKeepsItsLinesWhole) {
    for (const char* name : {"a.txt", "a.txt.bak", "b.txt"}) dir_.write(name, "needle");
    std::string list;
    while (list.size() < 4092) list += "\r\n";
    list += "a.txt.bak\r\nb.txt\r\n";
    Pipe input;
    const PipeFeeder feeder(input.takeWriter(), list, 4096);
    StartedProgram program({GLEANER_BINARY, R"(-C:\DEV\STDIN "needle")"}, dir_.path(),
                           {.user = {}, .output = {}, .threads = nullptr, .input = input.reader()});
    input.closeReader();
    ASSERT_EQ(program.finish(), 0) << program.err();
    std::vector<std::string> expected = fileLines("A.TXT.BAK", "--  needle");
    for (const std::string& line : fileLines("B.TXT", "--  needle")) expected.push_back(line);
    EXPECT_EQ(linesOf(program.out()), expected);
}

// A FIFO is named, so it passes the existence test, and with no writer it ends at once; a
// pattern never selects it, and a host character device is no file.
TEST_F(ProgramStreamsTest, WhichNamedStreamsAndDevicesAreFiles) {
    ASSERT_EQ(mkfifo((dir_.path() / "PIPE").c_str(), 0600), 0);
    dir_.write("LIST.LST", "PIPE\r\n");
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
        int status;
    };
    const std::vector<Case> cases = {
        {{"PIPE", "needle"}, fileLines("PIPE", "NEEDLE --NOT FOUND"), 0},
        {{"-LIST.LST", "needle"}, fileLines("PIPE", "NEEDLE --NOT FOUND"), 0},
        {{"PIP*", "needle"}, {"PIP* DOES NOT EXIST OR IS NOT A FILE"}, 2},
        {{R"(C:\DEV\ZERO)", "needle"}, {R"(C:\DEV\ZERO DOES NOT EXIST OR IS NOT A FILE)"}, 2},
        // Standard input is /dev/null here.
        {{R"(C:\DEV\STDIN)", "needle"}, {R"(C:\DEV\STDIN DOES NOT EXIST OR IS NOT A FILE)"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const ProgramRun run = runGleaner(c.arguments, dir_.path());
        EXPECT_EQ(linesOf(run.out), c.lines) << run.err;
        EXPECT_EQ(run.exitStatus, c.status);
    }
}

// Ctrl+C while the program waits for a pipe that has nothing yet, and while it reads one that
// never pauses and never matches: either way the run ends at once, as interrupted.
TEST_F(ProgramStreamsTest, TheBreakKeyEndsTheReadOfAPipe) {
    for (const bool flowing : {false, true}) {
        SCOPED_TRACE(flowing ? "flowing" : "waiting");
        Pipe input;
        std::optional<EndlessWriter> writer;
        if (flowing) writer.emplace(input.takeWriter());
        StartedProgram program({GLEANER_BINARY, R"(C:\DEV\STDIN "needle")"}, dir_.path(),
                               {.user = {}, .output = {}, .threads = nullptr, .input = input.reader()});
        input.closeReader();
        ASSERT_TRUE(program.waitForOutput("SEARCHING FOR ** NEEDLE **\n\n")) << program.out() << program.err();
        program.send(SIGINT);
        EXPECT_EQ(program.finish(), interrupted) << program.err();
        EXPECT_EQ(program.out().find("NOT FOUND"), std::string::npos) << program.out();
    }
}

TEST_F(ProgramStreamsTest, ADiskIsSearchedToItsEnd) {
    // 600 sectors, past two pieces of the scan; the last block is a short one.
    std::string image;
    while (image.size() + 70 <= std::size_t{600} * 512) image += block("sector data");
    image.resize(std::size_t{600} * 512 - 30, '.');
    image += "a needle in the last bytes...";
    image.resize(std::size_t{600} * 512, '.');
    dir_.write("disk.img", image);
    const LoopDisk disk(dir_.path() / "disk.img");
    if (!disk.attached()) GTEST_SKIP() << disk.why();
    const ProgramRun run = runGleaner({testing::dosName(disk.device()), "needle"}, dir_.path());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::string upper = testing::dosName(disk.device());
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(linesOf(run.out), fileLines(upper, "--  " + image.substr(image.size() / 70 * 70)));
}

// Written at its start, a disk would lose what it holds, and a FIFO would hold the run up.
TEST_F(ProgramStreamsTest, TheReportFileIsNeverADiskOrAFifo) {
    dir_.write("A.TXT", "needle");
    ASSERT_EQ(mkfifo((dir_.path() / "PIPE").c_str(), 0600), 0);
    const std::string image(std::size_t{64} * 512, 'd');
    dir_.write("disk.img", image);
    const LoopDisk disk(dir_.path() / "disk.img");

    // Held open for reading and writing, so that what a run wrote into it would stay there.
    const int held = open((dir_.path() / "PIPE").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    ProgramRun run = runGleaner({"A.TXT", "needle", "/PIPE"}, dir_.path());
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "gleaner: error 54: bad file mode: PIPE\n");
    char byte = 0;
    EXPECT_LT(read(held, &byte, 1), 0) << "nothing was written into the FIFO";
    close(held);

    if (!disk.attached()) GTEST_SKIP() << disk.why();
    const std::string report = testing::dosName(disk.device());
    run = runGleaner({"A.TXT", "needle", "/" + report}, dir_.path());
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "gleaner: error 54: bad file mode: " + report + "\n");
    EXPECT_EQ(readFileBytes(disk.device()), image);
}

}  // namespace
}  // namespace gleaner
