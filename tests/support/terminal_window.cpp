/*
 * Drives a program inside a private tmux server and reads back what it shows. A script is written
 * to the test's directory and started in a detached window; keystrokes then go in through
 * send-keys, the screen comes back through capture-pane, and the pid, exit status and end of the
 * program come back as files that the script leaves in the directory. Captures that carry colour
 * sequences are parsed into a fixed grid of cells, which the row and cell lookups read. A window
 * has to be started before keys or captures mean anything, and the waits poll these same sources.
 */
#include "support/terminal_window.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace gleaner::testing {

namespace {

using namespace std::chrono_literals;

constexpr auto deadline = 30s;

// Together with the pid this makes each socket name distinct; it is atomic because windows may be
// constructed on several threads at once.
std::atomic<int> windows{0};

// Applies one colour sequence's parameters in order, so that a later code wins: "0;1;31" resets
// both colours, passes over 1 and leaves the foreground at 31.
void applyColours(const std::string& parameters, int& foreground, int& background) {
    std::vector<int> codes;
    std::size_t from = 0;
    // The comparison includes the end of the text, so an empty list still gives one code 0, the
    // reset, and so does an empty item after a last semicolon.
    while (from <= parameters.size()) {
        const std::size_t end = std::min(parameters.find(';', from), parameters.size());
        codes.push_back(end == from ? 0 : std::stoi(parameters.substr(from, end - from)));
        from = end + 1;
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int code = codes[i];
        if (code == 0) {
            foreground = defaultForeground;
            background = defaultBackground;
        } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97) || code == 39) {
            foreground = code;
        } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107) || code == 49) {
            background = code;
        } else if (code == 38 || code == 48) {
            // Steps over the arguments of an extended colour, two for "38;5;n" and four for
            // "38;2;r;g;b"; otherwise the 31 in "38;5;31" would be taken for a foreground code.
            // The colours recorded stay as they were.
            i += i + 1 < codes.size() && codes[i + 1] == 5 ? 2U : 4U;
        }
    }
}

}  // namespace

// The colours carry over from row to row until a sequence changes them, and cells that the capture
// does not reach keep their default blank.
ShownScreen parseCapture(const std::string& capture) {
    ShownScreen screen(screenRows, std::vector<ShownCell>(screenColumns));
    int foreground = defaultForeground;
    int background = defaultBackground;
    std::size_t row = 0;
    std::size_t column = 0;
    for (std::size_t i = 0; i < capture.size();) {
        const auto byte = static_cast<unsigned char>(capture[i]);
        if (byte == '\n') {
            ++row;
            column = 0;
            ++i;
        } else if (byte == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
            // The first letter ends the sequence, and only "m" changes colours. A sequence cut off
            // by the end of the capture puts i past the end, which ends the loop.
            std::size_t end = i + 2;
            while (end < capture.size() && !std::isalpha(static_cast<unsigned char>(capture[end]))) ++end;
            if (end < capture.size() && capture[end] == 'm') {
                applyColours(capture.substr(i + 2, end - i - 2), foreground, background);
            }
            i = end + 1;
        } else {
            // The lead byte gives the length of a UTF-8 character: 0xe2 starts one of three bytes,
            // which fills a single cell.
            const std::size_t length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
            // What lies outside the 25 by 80 grid is parsed but not stored, so a larger window
            // cannot write past the cells.
            if (row < screenRows && column < screenColumns)
                screen[row][column] = {capture.substr(i, length), foreground, background};
            ++column;
            i += length;
        }
    }
    return screen;
}

std::string rowText(const ShownScreen& screen, int row) {
    std::string text;
    for (const ShownCell& cell : screen[static_cast<std::size_t>(row - 1)]) text += cell.glyph;
    // For a row of blanks the search gives npos, and adding 1 wraps it to 0, so the whole text is
    // erased.
    return text.erase(text.find_last_not_of(' ') + 1);
}

// Row and column count from 1 and are not checked. The reference points into screen, so it holds
// only as long as that screen lives.
const ShownCell& cellAt(const ShownScreen& screen, int row, int column) {
    return screen[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

// Only names the socket; no tmux runs until start. The directory is kept by reference and must
// outlive the window.
TerminalWindow::TerminalWindow(const TempDir& dir, int width, int height)
    : dir_(dir),
      width_(width),
      height_(height),
      socket_("gleaner-terminal-" + std::to_string(getpid()) + "-" + std::to_string(++windows)) {}

// The script's closing loop never ends by itself, so the server is killed to end it.
TerminalWindow::~TerminalWindow() { tmux({"kill-server"}); }

void TerminalWindow::runProgram(const std::string& prelude, const std::vector<std::string>& arguments,
                                const std::string& environment, const std::string& redirection,
                                const std::string& epilogue) {
    // The inner shell writes its own pid and then becomes the program through exec, so the pid in
    // the file is the program's. The single quotes keep the outer shell from expanding $$ first.
    std::string command = "sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " + shellQuoted(GLEANER_BINARY);
    for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
    command += redirection;
    // The trap catches the interrupt instead of ignoring it, since an ignored signal would stay
    // ignored in the program. The status is saved before stty overwrites $?, and "done" is made
    // last, so whoever sees it can read the other files.
    start("trap : INT\nulimit -c 0\n" + environment + "\n" + prelude + "\n" + command +
          "\nstatus=$?\nstty -a > modes\necho $status > status\n" + epilogue +
          "\n: > done\nwhile :; do sleep 600; done\n");
}

void TerminalWindow::start(const std::string& script) {
    dir_.write("window.sh", script);
    tmux({"new-session", "-d", "-x", std::to_string(width_), "-y", std::to_string(height_), "-c", dir_.path().string(),
          "sh window.sh"});
}

std::string TerminalWindow::tmux(std::vector<std::string> arguments) const {
    // A socket of its own and an empty configuration keep the user's tmux server and settings out
    // of the test.
    arguments.insert(arguments.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    return commandOutput(arguments);
}

void TerminalWindow::keys(const std::vector<std::string>& names) const {
    std::vector<std::string> arguments{"send-keys"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    tmux(arguments);
}

void TerminalWindow::type(const std::string& text) const {
    // With -l a text such as "Enter" is typed letter by letter, so the real Enter key has to go in
    // a separate call without it.
    tmux({"send-keys", "-l", text});
    keys({"Enter"});
}

ShownScreen TerminalWindow::screen() const { return parseCapture(tmux({"capture-pane", "-p", "-e"})); }

std::vector<std::string> TerminalWindow::shownLines() const {
    std::vector<std::string> lines;
    const std::string text = dump();
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string TerminalWindow::rowWithColours(const std::string& text) const {
    const std::string captured = tmux({"capture-pane", "-p", "-e"});
    const std::size_t at = captured.find(text);
    if (at == std::string::npos) return {};
    const std::size_t start = captured.rfind('\n', at);
    // For the first row start is npos, and subtracting it and 1 wraps to subtracting 0, so the
    // length comes out right there too.
    return captured.substr(start == std::string::npos ? 0 : start + 1, at + text.size() - start - 1);
}

std::string TerminalWindow::history() const { return tmux({"capture-pane", "-p", "-S", "-"}); }

std::string TerminalWindow::shown(const std::string& format) const {
    std::string text = tmux({"display-message", "-p", format});
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TerminalState TerminalWindow::state() const {
    const std::string text =
        shown("#{cursor_y} #{cursor_x} #{cursor_flag} #{scroll_region_upper} #{scroll_region_lower}");
    TerminalState found;
    int shownFlag = 0;
    // tmux counts from 0, so "24 0 1 0 24" becomes row 25, column 1, cursor shown, region 1 to 25.
    // An empty answer leaves the zeros, which are no valid position.
    if (std::sscanf(text.c_str(), "%d %d %d %d %d", &found.cursorRow, &found.cursorColumn, &shownFlag, &found.regionTop,
                    &found.regionBottom) == 5) {
        ++found.cursorRow;
        ++found.cursorColumn;
        ++found.regionTop;
        ++found.regionBottom;
        found.cursorShown = shownFlag != 0;
    }
    return found;
}

bool TerminalWindow::waitFor(const std::function<bool()>& condition) const {
    const auto until = std::chrono::steady_clock::now() + deadline;
    // The condition is tried before the clock is looked at, so it is tested at least once and once
    // more after the last sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool TerminalWindow::waitForRow(int row, const std::string& text) const {
    return waitFor([&] { return rowText(screen(), row) == text; });
}

bool TerminalWindow::waitForPrompt() const {
    return waitFor([&] {
        const std::string bottom = rowText(screen(), height_);
        // Offset 26 is column 27; the length is checked first because substr throws when it starts
        // beyond the end.
        return bottom.size() > 26 && bottom.substr(26) == pausePrompt;
    });
}

bool TerminalWindow::waitForProgram() const {
    // The shell creates the file before echo fills it, so the wait is for content and not for
    // existence.
    return waitFor([&] { return !file("pid").empty(); });
}

bool TerminalWindow::ended() const { return std::filesystem::exists(dir_.path() / "done"); }

bool TerminalWindow::waitForEnd() const {
    return waitFor([&] { return ended(); });
}

// Call this once the end has been seen: a missing file reads as empty text, on which stoi throws.
int TerminalWindow::exitStatus() const { return std::stoi(file("status")); }

pid_t TerminalWindow::programPid() const { return static_cast<pid_t>(std::stoi(file("pid"))); }

std::string TerminalWindow::file(const std::string& name) const { return readFileBytes(dir_.path() / name); }

std::string TerminalWindow::dump() const { return tmux({"capture-pane", "-p"}); }

}  // namespace gleaner::testing
