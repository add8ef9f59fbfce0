// The program on a real terminal (a tmux pane of 80x25) given files built to take the terminal
// over, and signals during a long scan: afterwards the pane's title, modes, colours and cursor
// are as they were, and the screen shows only glyphs.

#include <signal.h>

#include <gtest/gtest.h>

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
#include "support/terminal_window.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::blockBytes;
using testing::earlierReport;
using testing::readFileBytes;
using testing::TempDir;
using testing::TerminalWindow;

const std::string title = "untouched title";
const std::string afterText = "after the run";

bool tmuxAtHand() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

// Runs the program once in a window that sets its title, clears and notes the terminal's modes
// first; after the run, its status and the modes noted again, the shell writes one line of its own.
// A window of 80x25 holds the grid; a smaller one gets the plain lines in their colours.
void runOnce(TerminalWindow& window, const std::string& commandText,
             const std::string& environment = "unset NO_COLOR") {
    window.runProgram("printf '\\033]2;" + title + "\\033\\\\'\nprintf '\\033[H\\033[2J'\nstty -a > modes-before",
                      {commandText}, environment, "", "echo '" + afterText + "'");
}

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
void expectTerminalAsItWas(const TerminalWindow& window, int status) {
    EXPECT_EQ(window.exitStatus(), status);
    const std::string modes = window.file("modes");
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
    EXPECT_EQ(modes, window.file("modes-before"));
    EXPECT_EQ(window.shown("#{cursor_flag}"), "1");
    EXPECT_EQ(window.shown("#{pane_title}"), title);
    EXPECT_EQ(window.shown("#{alternate_on}"), "0");
    const std::string after = window.rowWithColours(afterText);
    ASSERT_FALSE(after.empty()) << window.dump();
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
        TerminalWindow window(dir_, size.columns, size.rows);
        runOnce(window, "HOSTILE.BIN \"\" /REPORT.TXT");
        ASSERT_TRUE(window.waitForEnd()) << window.dump();
        expectTerminalAsItWas(window, 0);

        const std::vector<std::string> rows = window.shownLines();
        ASSERT_GE(rows.size(), 5 + blocks.size());
        EXPECT_EQ(rows[1], "FILE: HOSTILE.BIN");
        EXPECT_EQ(rows[2], "SEARCHING FOR **  **");
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[4 + i], shownRow(blocks[i]));
        }
        EXPECT_EQ(rows[4 + blocks.size()], afterText) << window.dump();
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
    TerminalWindow window(dir_);
    runOnce(window, "*.BIN \"" + phrase + "\"");
    ASSERT_TRUE(window.waitForEnd()) << window.dump();
    expectTerminalAsItWas(window, 0);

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
    const std::vector<std::string> rows = window.shownLines();
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[1], "FILE: " + glyphs("\\" + upperName));
    EXPECT_EQ(rows[2], "SEARCHING FOR ** " + glyphs(upperPhrase) + " **");
    EXPECT_EQ(rows[4], glyphs(upperPhrase) + " --NOT FOUND");
    EXPECT_EQ(rows[5], afterText) << window.dump();
}

TEST_F(ProgramHostileTest, SignalsDuringALongScanOnTheTerminal) {
    // Zeros in pieces for the workers: nothing is found, so the scan writes nothing to the screen.
    testing::writeLongFile(dir_.path() / "BIG.TXT", 0, 4 * ParallelPieces::workerPieceSize);
    const std::string header = testing::reportSection("BIG.TXT", 0);
    struct Case {
        const char* label;
        std::function<void(const TerminalWindow&)> send;
        int status;
        bool scanGoesOn;  // the run ends only once the held read has gone on
    };
    const std::vector<Case> cases{
        {"SIGTERM", [](const TerminalWindow& window) { kill(window.programPid(), SIGTERM); }, 128 + SIGTERM, false},
        {"SIGHUP", [](const TerminalWindow& window) { kill(window.programPid(), SIGHUP); }, 128 + SIGHUP, false},
        // The first Ctrl+C waits for the next screen text, which comes only at the end of the
        // scan; the second stops the scan at its next piece.
        {"Ctrl+C twice",
         [](const TerminalWindow& window) {
             window.keys({"C-c"});
             std::this_thread::sleep_for(50ms);
             window.keys({"C-c"});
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
        TerminalWindow window(dir_);
        runOnce(window, "BIG.TXT \"needle\" /REPORT.TXT", "unset NO_COLOR\n" + held.exports());
        ASSERT_TRUE(window.waitForProgram()) << window.dump();
        ASSERT_TRUE(held.waitUntilHeld(window.programPid())) << window.dump();
        c.send(window);
        if (c.scanGoesOn) held.letGo();
        ASSERT_TRUE(window.waitForEnd()) << window.dump();
        expectTerminalAsItWas(window, c.status);
        EXPECT_EQ(readFileBytes(dir_.path() / "REPORT.TXT"), earlierReport + header);
    }
}

}  // namespace
}  // namespace gleaner
