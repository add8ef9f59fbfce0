#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/glyph_encoding.h"
#include "platform/console/screen_grid.h"

namespace gleaner {

// Turns changes of the 80x25 grid into the bytes that make a terminal show them. The grid
// lies on the terminal's rows topRow to topRow + 24, columns 1 to 80; the terminal's rows
// 1 to topRow + 23 form its scroll region, so that rows scrolled off the grid's top move on
// up the terminal and into its scrollback, while the grid's row 25 stays where it is.
// Output collects here until the owner takes it; nothing is written by this class.
class TerminalRenderer {
public:
    // colours false: no colour sequence is ever made (every cell in the terminal's own colours).
    // glyphs, which must outlive the renderer, says how each glyph is sent.
    TerminalRenderer(int topRow, bool colours, const GlyphEncoding& glyphs = GlyphEncoding::utf8());

    // Hides the cursor and sets the scroll region.
    void start();
    // Shows a run of cells from column on; each byte as its code page 437 glyph.
    void storeCells(int row, int column, std::string_view characters, std::uint8_t attribute);
    // Rows 2..24 move up to 1..23 and row 24 becomes blanks in fillAttribute; row 25 stays.
    void scrollArea(std::uint8_t fillAttribute);
    // All 25 rows become blanks in fillAttribute.
    void clear(std::uint8_t fillAttribute);
    // Draws every cell again, on the rows from topRow on, after the terminal was used by others.
    void redraw(int topRow);
    // Appends the give-back: attributes reset, scroll region removed, cursor shown at position.
    void finish(CursorPosition position);
    // The give-back bytes for position, for writing where no other output may be made.
    std::string giveBackSequence(CursorPosition position) const;

    int topRow() const { return topRow_; }
    const ScreenGrid& grid() const { return grid_; }
    // The output made so far, which the owner writes and then clears.
    std::string& output() { return output_; }

private:
    void moveTo(int row, int column);
    void useAttribute(std::uint8_t attribute);

    ScreenGrid grid_;
    int topRow_;
    bool colours_;
    const GlyphEncoding* glyphs_;
    std::optional<std::uint8_t> shownAttribute_;    // unknown until the first colour sequence
    std::optional<CursorPosition> terminalCursor_;  // on the grid; unknown after a wrap or a region change
    std::string output_;
};

}  // namespace gleaner
