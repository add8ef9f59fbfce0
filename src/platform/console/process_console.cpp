/*
 * Gathers what standard output is, its size and two environment variables, then builds the console
 * chosen from them. The progress line is opened on standard error beforehand and handed to
 * whichever console is built. A console that cannot be opened gives way to a plainer one.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/console/process_console.h"

#include "platform/console/console_choice.h"
#include "platform/console/plain_console.h"
#include "platform/console/progress_line.h"
#include "platform/console/terminal_console.h"
#include "platform/console/terminal_keyboard.h"

namespace gleaner {

namespace {

constexpr int standardOutput = 1;
constexpr int standardError = 2;

std::optional<std::string_view> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable gives nullopt, one set to nothing an empty view; the view points into the
    // environment itself.
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

ConsoleSurroundings surroundingsOf(int output) {
    ConsoleSurroundings found;
    found.outputIsTerminal = isatty(output) == 1;
    winsize size{};
    // When the size cannot be read, columns and rows keep their defaults.
    if (found.outputIsTerminal && ioctl(output, TIOCGWINSZ, &size) == 0) {
        found.columns = size.ws_col;
        found.rows = size.ws_row;
    }
    found.term = environmentValue("TERM");
    found.noColor = environmentValue("NO_COLOR");
    return found;
}

}  // namespace

std::unique_ptr<PcConsole> openProcessConsole() {
    const ConsoleSurroundings found = surroundingsOf(standardOutput);
    // Standard error may be the same terminal, another one, or none.
    std::unique_ptr<ProgressLine> progress = ProgressLine::open(standardError);
    switch (chooseConsole(found)) {
        case ConsoleKind::terminal:
            // progress is passed without std::move: when open gives null, control falls to the
            // last return, which still hands it on.
            if (auto console = TerminalConsole::open(standardOutput, coloursWanted(found), progress)) {
                return console;
            }
            break;
        case ConsoleKind::smallTerminal:
            // Without a keyboard the lines keep their colours but the pages do not pause.
            if (auto keyboard = TerminalKeyboard::open()) {
                return std::make_unique<PlainConsole>(standardOutput, coloursWanted(found), std::move(keyboard),
                                                      GlyphEncoding::ofLocale(), std::move(progress));
            }
            return std::make_unique<PlainConsole>(standardOutput, coloursWanted(found), std::move(progress));
        case ConsoleKind::plain:
            break;
    }
    return std::make_unique<PlainConsole>(standardOutput, false, std::move(progress));
}

}  // namespace gleaner
