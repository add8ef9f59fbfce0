#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace gleaner::testing {

// The size of the PC's screen, and of a terminal that holds its grid.
inline constexpr int screenRows = 25;
inline constexpr int screenColumns = 80;

// Colour codes as the terminal reports them when none is set.
inline constexpr int defaultForeground = 39;
inline constexpr int defaultBackground = 49;

// What a page pause shows in columns 27 to 51 of the bottom row.
inline const std::string pausePrompt = "Press any key to continue";

struct ShownCell {
    std::string glyph = " ";
    int foreground = defaultForeground;
    int background = defaultBackground;
};

// Rows of cells, 25 of 80 however large the window is.
using ShownScreen = std::vector<std::vector<ShownCell>>;

// The cells of a capture-pane -p -e text: glyphs with the colours in force where they stand.
ShownScreen parseCapture(const std::string& capture);

// The glyphs of a row, 1-based, trailing blanks removed.
std::string rowText(const ShownScreen& screen, int row);

const ShownCell& cellAt(const ShownScreen& screen, int row, int column);

struct TerminalState {
    int cursorRow = 0;  // 1-based
    int cursorColumn = 0;
    bool cursorShown = false;
    int regionTop = 0;  // 1-based
    int regionBottom = 0;
};

// A tmux window of its own (a private server), 80x25 unless told, running a script in a
// directory; the server ends with the instance.
class TerminalWindow {
public:
    explicit TerminalWindow(const TempDir& dir, int width = screenColumns, int height = screenRows);
    ~TerminalWindow();
    TerminalWindow(const TerminalWindow&) = delete;
    TerminalWindow& operator=(const TerminalWindow&) = delete;

    // Runs the program after the prelude; when it has ended the shell notes its status (in the
    // file "status") and the terminal's modes (stty -a, in "modes"), runs the epilogue, makes
    // the file "done" and waits without writing anything, a stray Ctrl+C ending only a sleep.
    // The program's pid is in the file "pid"; environment is shell text run first.
    void runProgram(const std::string& prelude, const std::vector<std::string>& arguments,
                    const std::string& environment = "unset NO_COLOR", const std::string& redirection = "",
                    const std::string& epilogue = "");

    // Starts the window with sh running the script.
    void start(const std::string& script);

    std::string tmux(std::vector<std::string> arguments) const;
    void keys(const std::vector<std::string>& names) const;
    // Types text and Enter.
    void type(const std::string& text) const;

    ShownScreen screen() const;
    // The rows as the window shows them, trailing blanks dropped, each as long as it is.
    std::vector<std::string> shownLines() const;
    // The row that holds text, with its colour sequences, up to the end of text; empty when
    // no row holds it.
    std::string rowWithColours(const std::string& text) const;
    // The lines of the scrollback and the screen, oldest first.
    std::string history() const;
    // A tmux format such as #{pane_title}, without its line feed.
    std::string shown(const std::string& format) const;
    TerminalState state() const;

    // Polls until the condition holds; false when half a minute passed first.
    bool waitFor(const std::function<bool()>& condition) const;
    bool waitForRow(int row, const std::string& text) const;
    // The pause prompt in columns 27 to 51 of the bottom row.
    bool waitForPrompt() const;
    // Until the program has started and its pid is known.
    bool waitForProgram() const;
    bool ended() const;
    bool waitForEnd() const;

    int exitStatus() const;
    pid_t programPid() const;
    // A file of the directory, such as "modes".
    std::string file(const std::string& name) const;

    // A screen dump for failure messages.
    std::string dump() const;

private:
    const TempDir& dir_;
    int width_;
    int height_;
    std::string socket_;
};

}  // namespace gleaner::testing
