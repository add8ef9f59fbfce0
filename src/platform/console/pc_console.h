#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/console/progress_figures.h"
#include "platform/console/screen_grid.h"

namespace gleaner {

// The PC's colour text screen, its BIOS cursor and its keyboard, as the report layer uses them.
// Backends: in memory (tests), plain (standard output is not a terminal), terminal.
class PcConsole {
public:
    virtual ~PcConsole() = default;

    // Takes over display and keyboard, hides the cursor; answers where the cursor stood (1-based).
    virtual CursorPosition takeOver() = 0;
    // Stores one cell; the cursor is not moved.
    virtual void writeScreenCell(int row, int column, std::uint8_t character, std::uint8_t attribute) = 0;
    // Stores a run of cells on one row from column on; the run never passes column 80.
    virtual void writeScreenCells(int row, int column, std::string_view characters, std::uint8_t attribute) = 0;
    // Rows 2..24 move to 1..23, row 24 becomes blanks in fillAttribute; row 25 is untouched.
    virtual void scrollArea(std::uint8_t fillAttribute) = 0;
    // All 25 rows become blanks in fillAttribute.
    virtual void clearScreen(std::uint8_t fillAttribute) = 0;
    // The BIOS cursor position, kept while the cursor is hidden.
    virtual void placeCursor(CursorPosition position) = 0;
    // A screen line has ended: output made so far becomes visible. An output that refuses it
    // raises its RunError here (or where cells are stored), once; what follows is dropped.
    virtual void lineEnded() = 0;
    // Gives the display and keyboard back with the cursor shown at position; safe to call twice.
    // The output's refusal of the last bytes raises its RunError once all is given back.
    virtual void giveBack(CursorPosition position) = 0;

    // False where no one looks at a page (plain output): the page pause then does nothing.
    virtual bool showsPages() const = 0;
    // Waits for one keystroke and answers its character byte (0 for an extended key);
    // answers nothing when a break request is pending or arrives during the wait.
    virtual std::optional<std::uint8_t> readKey() = 0;
    // Whether the break key has been pressed and not yet acted on.
    virtual bool breakRequested() const = 0;
    // Discards every waiting keystroke.
    virtual void drainKeys() = 0;
    // Whether the break key was pressed again while a break was pending: stop at once.
    virtual bool stopRequested() const = 0;

    // Whether there is a progress line to show figures on (standard error a terminal).
    virtual bool hasProgressLine() const = 0;
    // Shows the figures on the progress line, where there is one; the line stays out of the
    // way of the console's own output, and is gone once given back.
    virtual void showProgress(const ProgressFigures& figures) = 0;
};

}  // namespace gleaner
