#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console/progress_figures.h"
#include "platform/console/screen_grid.h"

namespace gleaner {

// The PC's colour text screen and its BIOS cursor, as the report layer uses them, with the
// progress line beside it.
class PcScreen {
public:
    virtual ~PcScreen() = default;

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
    // A screen line has ended: output made so far becomes visible soon, a chunk at a time and
    // a short while late at most. An output that refuses it raises its RunError here (or where
    // cells are stored or rows move), once; what follows is dropped.
    virtual void lineEnded() = 0;
    // Output made so far becomes visible now, raising a refusal as lineEnded does.
    virtual void flushOutput() = 0;
    // The same, when output made so far has waited as long as it may: for the points where
    // the run goes on a while without a line end.
    virtual void flushWhenDue() = 0;
    // Gives the display and keyboard back with the cursor shown at position; safe to call twice.
    // The output's refusal of the last bytes raises its RunError once all is given back.
    virtual void giveBack(CursorPosition position) = 0;

    // Whether there is a progress line to show figures on (standard error a terminal).
    virtual bool hasProgressLine() const = 0;
    // Shows the figures on the progress line, where there is one; the line stays out of the
    // way of the console's own output, and is gone once given back.
    virtual void showProgress(const ProgressFigures& figures) = 0;
};

}  // namespace gleaner
