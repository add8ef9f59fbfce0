/*
 * Keeps a grid of screen cells and, for each change to it, appends the terminal bytes that show
 * the same change, so a lost screen can be drawn again from the grid. Grid rows become terminal
 * rows by adding the top row less one. The last known cursor position and colour are remembered to
 * leave out sequences that would change nothing, and are forgotten wherever the terminal's state
 * becomes uncertain. The bytes only collect here, and start comes before the first drawing.
 */
#include "platform/console/terminal_renderer.h"

#include "platform/console/terminal_colours.h"

namespace gleaner {

namespace {

constexpr std::string_view hideCursor = "\x1b[?25l";
constexpr std::string_view showCursor = "\x1b[?25h";
constexpr std::string_view wholeScreenRegion = "\x1b[r";

void appendNumber(std::string& to, int number) { to.append(std::to_string(number)); }

void appendCursorPosition(std::string& to, int terminalRow, int column) {
    to.append("\x1b[");
    appendNumber(to, terminalRow);
    to.push_back(';');
    appendNumber(to, column);
    to.push_back('H');
}

}  // namespace

TerminalRenderer::TerminalRenderer(int topRow, bool colours, const GlyphEncoding& glyphs)
    : topRow_(topRow), colours_(colours), glyphs_(&glyphs) {}

void TerminalRenderer::start() {
    output_.append(hideCursor);
    output_.append("\x1b[1;");
    // With the grid's top on terminal row 6, the region ends at 6 + 24 - 1 = 29, and the grid's
    // last row lies below it on row 30.
    appendNumber(output_, topRow_ + scrollAreaRows - 1);
    output_.push_back('r');
    // Setting the region sends the cursor home, off the grid when it does not start on row 1.
    terminalCursor_.reset();
}

// Nothing here wraps a run to the next row. Cells 78 to 80 leave column at 81 and the position
// unknown; cells 77 to 79 leave it at 80, so a run that follows there needs no cursor sequence.
void TerminalRenderer::storeCells(int row, int column, std::string_view characters, std::uint8_t attribute) {
    if (characters.empty()) return;
    moveTo(row, column);
    useAttribute(attribute);
    for (const char byte : characters) {
        const auto character = static_cast<std::uint8_t>(byte);
        grid_.store(row, column++, character, attribute);
        output_.append(glyphs_->glyph(character));
    }
    // After column 80 the terminal may hold a wrap pending: the next output places the cursor anew.
    if (column > screenColumns) {
        terminalCursor_.reset();
    } else {
        terminalCursor_ = CursorPosition{row, column};
    }
}

void TerminalRenderer::scrollArea(std::uint8_t fillAttribute) {
    grid_.scrollArea(fillAttribute);
    // A line feed on the region's last row scrolls it; the new row takes the current background.
    moveTo(scrollAreaRows, 1);
    useAttribute(fillAttribute);
    output_.push_back('\n');
    terminalCursor_.reset();
}

void TerminalRenderer::clear(std::uint8_t fillAttribute) {
    grid_.clear(fillAttribute);
    useAttribute(fillAttribute);
    for (int row = 1; row <= screenRows; ++row) {
        moveTo(row, 1);
        // Erasing characters does not move the cursor, so the position moveTo recorded still
        // holds.
        output_.append("\x1b[80X");
    }
}

void TerminalRenderer::redraw(int topRow) {
    topRow_ = topRow;
    // Forgotten so that the first cell sends its colour again, whatever was set meanwhile.
    shownAttribute_.reset();
    start();
    // storeCells writes to the grid as it draws, so the cells are read from a copy.
    const ScreenGrid shown = grid_;
    for (int row = 1; row <= screenRows; ++row) {
        for (int column = 1; column <= screenColumns; ++column) {
            const ScreenCell& cell = shown.cell(row, column);
            storeCells(row, column, std::string_view(reinterpret_cast<const char*>(&cell.character), 1),
                       cell.attribute);
        }
    }
}

void TerminalRenderer::finish(CursorPosition position) {
    output_.append(giveBackSequence(position));
    shownAttribute_.reset();
    terminalCursor_.reset();
}

// Changes no recorded state, so it can be prepared ahead while drawing goes on.
std::string TerminalRenderer::giveBackSequence(CursorPosition position) const {
    std::string sequence(resetColours);
    // Removing the region sends the cursor home, so it is placed afterwards.
    sequence.append(wholeScreenRegion);
    appendCursorPosition(sequence, topRow_ + position.row - 1, position.column);
    sequence.append(showCursor);
    return sequence;
}

void TerminalRenderer::moveTo(int row, int column) {
    const CursorPosition wanted{row, column};
    // An unknown position equals no wanted one, so the sequence is then sent.
    if (terminalCursor_ == wanted) return;
    appendCursorPosition(output_, topRow_ + row - 1, column);
    terminalCursor_ = wanted;
}

void TerminalRenderer::useAttribute(std::uint8_t attribute) {
    if (!colours_ || shownAttribute_ == attribute) return;
    output_.append(colourSequence(attribute));
    shownAttribute_ = attribute;
}

}  // namespace gleaner
