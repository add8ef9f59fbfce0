/*
 * Picks the output style from facts the caller has gathered, asking no terminal or environment
 * itself.
 */
#include "platform/console/console_choice.h"

#include "platform/console/screen_grid.h"

namespace gleaner {

bool coloursWanted(const ConsoleSurroundings& surroundings) {
    return !surroundings.noColor || surroundings.noColor->empty();
}

ConsoleKind chooseConsole(const ConsoleSurroundings& surroundings) {
    if (!surroundings.outputIsTerminal || surroundings.term == "dumb") return ConsoleKind::plain;
    // Both must fit: 80 columns by 24 rows gives smallTerminal, as does an unknown size of 0.
    if (surroundings.columns >= screenColumns && surroundings.rows >= screenRows) return ConsoleKind::terminal;
    return ConsoleKind::smallTerminal;
}

}  // namespace gleaner
