#pragma once

#include <optional>
#include <string_view>

namespace gleaner {

enum class ConsoleKind {
    terminal,       // the grid drawn on the terminal, keys read from it
    plain,          // rows written as lines, no escape sequences
    smallTerminal,  // rows written as lines (in their colours where wanted), keys read for pauses
};

// What the process finds about its standard output and its environment.
struct ConsoleSurroundings {
    bool outputIsTerminal = false;
    int columns = 0;  // the terminal's size; 0 when unknown
    int rows = 0;
    std::optional<std::string_view> term;     // TERM
    std::optional<std::string_view> noColor;  // NO_COLOR
};

// Whether colour sequences may be sent: not when NO_COLOR is set to a non-empty value.
bool coloursWanted(const ConsoleSurroundings& surroundings);

// The grid on a terminal of at least 80x25 that TERM does not call dumb; rows as lines on a
// smaller one, with its keyboard for the pauses; plain rows to anything else.
ConsoleKind chooseConsole(const ConsoleSurroundings& surroundings);

}  // namespace gleaner
