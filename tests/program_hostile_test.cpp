// The program on a real terminal (a tmux pane of 80x25) given files built to take the terminal
// over, and signals during a long scan: afterwards the pane's title, modes, colours and cursor
// are as they were, and the screen shows only glyphs.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/cp437_glyphs.h"
#include "scan/parallel_pieces.h"
#include "support/fault_support.h"
#include "support/held_read.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::blockBytes;
using testing::commandOutput;
using testing::earlierReport;
using testing::readFileBytes;
using testing::shellQuoted;
using testing::TempDir;

const std::string title = "untouched title";
const std::string afterText = "after the run";

bool tmuxAtHand() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

// A pane of its own tmux server that sets its title, clears, notes the terminal's modes, runs
// the program once, notes how it ended and the modes again, writes one line of its own and then
// waits quietly (a stray Ctrl+C ends only a sleep).
class Pane {
public:
    // A pane of 80x25 holds the grid; a smaller one gets the plain lines in their colours. The
    // environment is shell text run before the program.
    Pane(const TempDir& dir, const std::string& commandText, int columns = 80, int rows = 25,
         const std::string& environment = "unset NO_COLOR")
        : dir_(dir), socket_("gleaner-hostile-" + std::to_string(getpid()) + "-" + std::to_string(++panes)) {
        dir.write("pane.sh", "trap : INT\n" + environment + "\nprintf '\\033]2;" + title +
                                 "\\033\\\\'\n"
                                 "printf '\\033[H\\033[2J'\nstty -a > modes-before\n"
                                 "sh -c 'echo $$ > pid; exec \"$0\" \"$1\"' " +
                                 shellQuoted(GLEANER_BINARY) + " " + shellQuoted(commandText) +
                                 "\nstatus=$?\nstty -a > modes\necho $status > status\n" + "echo '" + afterText +
                                 "'\n: > done\nwhile :; do sleep 600; done\n");
        tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows), "-c", dir.path().string(),
              "sh pane.sh"});
    }
    ~Pane() { tmux({"kill-server"}); }
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    std::string tmux(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
        return commandOutput(arguments);
    }

    // A tmux format such as #{pane_title}, without its line feed.
    std::string shown(const std::string& format) const {
        std::string text = tmux({"display-message", "-p", format});
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    bool waitFor(const std::function<bool()>& condition) const {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    bool waitForEnd() const {
        return waitFor([&] { return fs::exists(dir_.path() / "done"); });
    }
    bool waitForProgram() const {
        return waitFor([&] { return !readFileBytes(dir_.path() / "pid").empty(); });
    }
    pid_t programPid() const { return static_cast<pid_t>(std::stoi(readFileBytes(dir_.path() / "pid"))); }
    int exitStatus() const { return std::stoi(readFileBytes(dir_.path() / "status")); }
    std::string modes() const { return readFileBytes(dir_.path() / "modes"); }
    std::string modesBefore() const { return readFileBytes(dir_.path() / "modes-before"); }

    // The rows as the pane shows them, trailing blanks dropped.
    std::vector<std::string> rows() const {
        std::vector<std::string> lines;
        const std::string text = tmux({"capture-pane", "-p"});
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // The row with the shell's own line, captured with its colour sequences.
    std::string afterRowWithColours() const {
        const std::string text = tmux({"capture-pane", "-p", "-e"});
        const std::size_t at = text.find(afterText);
        if (at == std::string::npos) return {};
        const std::size_t start = text.rfind('\n', at);
        return text.substr(start == std::string::npos ? 0 : start + 1, at + afterText.size() - start - 1);
    }

    std::string dump() const { return tmux({"capture-pane", "-p"}); }

private:
    static inline std::atomic<int> panes{0};
    const TempDir& dir_;
    std::string socket_;
};

// The colours in force at the shell's line: what SGR sequences before it on the row left set.
// Only resets to the default colours may stand there.
void expectDefaultColours(const std::string& row) {
    std::size_t at = 0;
    while ((at = row.find("\x1b[", at)) != std::string::npos) {
        const std::size_t end = row.find('m', at);
        ASSERT_NE(end, std::string::npos) << row;
        const std::string parameters = row.substr(at + 2, end - at - 2);
        EXPECT_TRUE(parameters == "0" || parameters.empty() || parameters == "39" || parameters == "49")
            << "a colour or mode left after the run: " << parameters;
        at = end + 1;
    }
}

// What a run must leave: its status, the modes back, the cursor shown, the title as it was,
// and the shell's line after the run in the terminal's default colours.
void expectTerminalAsItWas(const Pane& pane, int status) {
    EXPECT_EQ(pane.exitStatus(), status);
    const std::string modes = pane.modes();
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
    EXPECT_EQ(modes, pane.modesBefore());
    EXPECT_EQ(pane.shown("#{cursor_flag}"), "1");
    EXPECT_EQ(pane.shown("#{pane_title}"), title);
    EXPECT_EQ(pane.shown("#{alternate_on}"), "0");
    const std::string after = pane.afterRowWithColours();
    ASSERT_FALSE(after.empty()) << pane.dump();
    expectDefaultColours(after);
}

std::string block(std::string bytes) {
    bytes.resize(blockBytes, '.');
    return bytes;
}

// Blocks made to drive a terminal if their bytes reached it raw: OSC title sets in 7 and 8 bits,
// CSI sequences that clear, move, colour, hide the cursor and switch screens, a full reset, a
// cursor report request, a clipboard set, a tmux pass-through, NUL, BEL and invalid UTF-8.
std::vector<std::string> hostileBlocks() {
    std::vector<std::string> blocks{
        block("\x1b]0;EVIL TITLE\x07\x1b]2;EVIL TWO\x1b\\ osc"),
        block("\x1b[2J\x1b[H\x1b[31;1;5;7mRED\x1b[?25l\x1b[?1049halt\x1b[?1000h"),
        block("\x9b"
              "2J\x9b?25l\x9d"
              "0;C1 TITLE\x9c\x9b"
              "31m c1"),
        block(std::string("\0\0\x07\x07\x1b\x07 nul bel", 14)),
        block("\xc3\x28 \xa0\xa1 \xe2\x28\xa1 \xf0\x28\x8c\xbc \xff\xfe \xed\xa0\x80 \xc0\x80 bad utf8"),
        block("\x1b"
              "c\x1b[6n\x1b]52;c;ZXZpbA==\x07\x1bPtmux;\x1b\x1b]2;DCS\x07\x1b\\ end"),
    };
    // Every byte value from 0Fh up, so that each glyph is seen once.
    std::string all;
    for (int byte = 0x0f; byte <= 0xff; ++byte) all.push_back(static_cast<char>(byte));
    for (std::size_t start = 0; start < all.size(); start += blockBytes) {
        blocks.push_back(block(all.substr(start, blockBytes)));
    }
    return blocks;
}

// The row a matching block shows: the marker, then the glyph of every byte but 1 to 14.
std::string shownRow(const std::string& bytes) {
    std::string row = "--  ";
    for (const char byte : bytes) {
        const auto value = static_cast<std::uint8_t>(byte);
        if (value < 1 || value > 14) row += cp437Glyph(value);
    }
    return row.erase(row.find_last_not_of(' ') + 1);
}

class ProgramHostileTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmuxAtHand()) GTEST_SKIP() << "tmux is not installed";
    }
    TempDir dir_;
};

TEST_F(ProgramHostileTest, ControlSequencesInAFileShowAsGlyphsAndLeaveTheTerminalAsItWas) {
    const std::vector<std::string> blocks = hostileBlocks();
    std::string bytes;
    for (const std::string& b : blocks) bytes += b;
    dir_.write("HOSTILE.BIN", bytes);

    struct Size {
        const char* label;
        int columns;
        int rows;
    };
    for (const Size size : {Size{"the grid", 80, 25}, Size{"plain lines in colour", 79, 24}}) {
        SCOPED_TRACE(size.label);
        fs::remove(dir_.path() / "done");
        fs::remove(dir_.path() / "REPORT.TXT");
        // The empty phrase shows every block.
        const Pane pane(dir_, "HOSTILE.BIN \"\" /REPORT.TXT", size.columns, size.rows);
        ASSERT_TRUE(pane.waitForEnd()) << pane.dump();
        expectTerminalAsItWas(pane, 0);

        const std::vector<std::string> rows = pane.rows();
        ASSERT_GE(rows.size(), 5 + blocks.size());
        EXPECT_EQ(rows[1], "FILE: HOSTILE.BIN");
        EXPECT_EQ(rows[2], "SEARCHING FOR **  **");
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[4 + i], shownRow(blocks[i]));
        }
        EXPECT_EQ(rows[4 + blocks.size()], afterText) << pane.dump();
        // The report file keeps the bytes themselves.
        const std::string report = readFileBytes(dir_.path() / "REPORT.TXT");
        EXPECT_NE(report.find("--  \x1b]0;EVIL TITLE\x1b]2;EVIL TWO"), std::string::npos);
    }
}

TEST_F(ProgramHostileTest, ControlSequencesInANameAndInThePhraseShowAsGlyphs) {
    const std::string name =
        "\x1b]0;NAME TITLE\x07\x1b[2J\x9b"
        "31m.bin";
    const std::string phrase =
        "\x1b]2;phrase title\x1b\\\x9d"
        "0;c1\x9c";
    dir_.write(name, "nothing to find");
    const Pane pane(dir_, "*.BIN \"" + phrase + "\"");
    ASSERT_TRUE(pane.waitForEnd()) << pane.dump();
    expectTerminalAsItWas(pane, 0);

    const auto glyphs = [](const std::string& bytes) {
        std::string text;
        for (const char byte : bytes) text += cp437Glyph(static_cast<std::uint8_t>(byte));
        return text;
    };
    const std::string upperName =
        "\x1b]0;NAME TITLE\x07\x1b[2J\x9b"
        "31M.BIN";
    const std::string upperPhrase =
        "\x1b]2;PHRASE TITLE\x1b\\\x9d"
        "0;C1\x9c";
    const std::vector<std::string> rows = pane.rows();
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[1], "FILE: " + glyphs("\\" + upperName));
    EXPECT_EQ(rows[2], "SEARCHING FOR ** " + glyphs(upperPhrase) + " **");
    EXPECT_EQ(rows[4], glyphs(upperPhrase) + " --NOT FOUND");
    EXPECT_EQ(rows[5], afterText) << pane.dump();
}

TEST_F(ProgramHostileTest, SignalsDuringALongScanOnTheTerminal) {
    // Zeros in pieces for the workers: nothing is found, so the scan writes nothing to the screen.
    testing::writeLongFile(dir_.path() / "BIG.TXT", 0, 4 * ParallelPieces::workerPieceSize);
    const std::string header = testing::reportSection("BIG.TXT", 0);
    struct Case {
        const char* label;
        std::function<void(const Pane&)> send;
        int status;
        bool scanGoesOn;  // the run ends only once the held read has gone on
    };
    const std::vector<Case> cases{
        {"SIGTERM", [](const Pane& pane) { kill(pane.programPid(), SIGTERM); }, 128 + SIGTERM, false},
        {"SIGHUP", [](const Pane& pane) { kill(pane.programPid(), SIGHUP); }, 128 + SIGHUP, false},
        // The first Ctrl+C waits for the next screen text, which comes only at the end of the
        // scan; the second stops the scan at its next piece.
        {"Ctrl+C twice",
         [](const Pane& pane) {
             pane.tmux({"send-keys", "C-c"});
             std::this_thread::sleep_for(50ms);
             pane.tmux({"send-keys", "C-c"});
         },
         128 + SIGINT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(dir_.path() / "done");
        fs::remove(dir_.path() / "pid");
        dir_.write("REPORT.TXT", earlierReport);
        // Once the scan reads its second piece, the header's lines have ended: the report holds
        // them. The scan reads in pieces on the workers, as many as the machine has processors.
        const testing::HeldRead held("BIG.TXT", ParallelPieces::workerPieceSize);
        const Pane pane(dir_, "BIG.TXT \"needle\" /REPORT.TXT", 80, 25, "unset NO_COLOR\n" + held.exports());
        ASSERT_TRUE(pane.waitForProgram()) << pane.dump();
        ASSERT_TRUE(held.waitUntilHeld(pane.programPid())) << pane.dump();
        c.send(pane);
        if (c.scanGoesOn) held.letGo();
        ASSERT_TRUE(pane.waitForEnd()) << pane.dump();
        expectTerminalAsItWas(pane, c.status);
        EXPECT_EQ(readFileBytes(dir_.path() / "REPORT.TXT"), earlierReport + header);
    }
}

}  // namespace
}  // namespace gleaner
