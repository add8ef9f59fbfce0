/*
 * Runs a table of terminal surroundings through the choice of console and the choice of colours,
 * checking the two answers separately for each case.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/console/console_choice.h"

namespace gleaner {
namespace {

struct ChoiceCase {
    const char* label;
    ConsoleSurroundings surroundings;
    ConsoleKind kind;
    bool colours;
};

// The limits are tried at their edge: 80 by 25 is enough, while 79 columns or 24 rows give the
// small terminal, as does an unknown size of 0 by 0. A missing TERM does not count as dumb. In
// these cases only a NO_COLOR with a value turns colours off, even where the console is plain.
TEST(TerminalConsoleChoiceTest, TheGridNeedsATerminalOfEightyByTwentyFiveThatIsNotDumb) {
    const std::vector<ChoiceCase> cases{
        {"a pipe", {false, 0, 0, "xterm", std::nullopt}, ConsoleKind::plain, true},
        {"80 by 25", {true, 80, 25, "xterm-256color", std::nullopt}, ConsoleKind::terminal, true},
        {"larger", {true, 132, 50, "screen", std::nullopt}, ConsoleKind::terminal, true},
        {"no TERM", {true, 80, 25, std::nullopt, std::nullopt}, ConsoleKind::terminal, true},
        {"NO_COLOR set", {true, 80, 25, "xterm", "1"}, ConsoleKind::terminal, false},
        {"NO_COLOR empty", {true, 80, 25, "xterm", ""}, ConsoleKind::terminal, true},
        {"79 columns", {true, 79, 25, "xterm", std::nullopt}, ConsoleKind::smallTerminal, true},
        {"24 rows", {true, 80, 24, "xterm", std::nullopt}, ConsoleKind::smallTerminal, true},
        {"size unknown", {true, 0, 0, "xterm", std::nullopt}, ConsoleKind::smallTerminal, true},
        {"too small, NO_COLOR", {true, 40, 10, "xterm", "yes"}, ConsoleKind::smallTerminal, false},
        {"dumb", {true, 80, 25, "dumb", std::nullopt}, ConsoleKind::plain, true},
    };
    for (const ChoiceCase& choice : cases) {
        SCOPED_TRACE(choice.label);
        EXPECT_EQ(chooseConsole(choice.surroundings), choice.kind);
        EXPECT_EQ(coloursWanted(choice.surroundings), choice.colours);
    }
}

}  // namespace
}  // namespace gleaner
