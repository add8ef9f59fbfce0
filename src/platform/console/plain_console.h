#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/run_error.h"
#include "platform/console/glyph_encoding.h"
#include "platform/console/progress_line.h"
#include "platform/console/signalled_console.h"
#include "platform/console/terminal_keyboard.h"

namespace gleaner {

// The console when standard output is not a terminal: the grid is kept in memory and every
// row the output leaves is written out as one line of code page 437 glyphs in UTF-8, with no
// colours and no escape sequences. Ctrl+C is the break key; there is no keyboard to read.
// On a terminal too small for the grid the lines may carry their colours, and with the
// terminal's keyboard the pauses come where the grid's would: the prompt on a line of its own,
// erased once a key has answered it, so that every later page (23 rows and the prompt) fits a
// terminal of 24 rows.
class PlainConsole final : public SignalledConsole {
public:
    // Writes lines to the open file descriptor outputFile (standard output by default); with
    // colours, each line's cells in their colours, the terminal's own restored at its end.
    // progress, when given, is kept out of the way of the lines.
    explicit PlainConsole(int outputFile = 1, bool colours = false, std::unique_ptr<ProgressLine> progress = nullptr);
    // The console on a terminal too small for the grid: keys from keyboard, the glyphs as the
    // terminal's character set shows them.
    PlainConsole(int outputFile, bool colours, std::unique_ptr<TerminalKeyboard> keyboard, GlyphEncoding glyphs,
                 std::unique_ptr<ProgressLine> progress = nullptr);
    // Gives back, writing anything not yet written, when the run did not; a failure is not told.
    ~PlainConsole() override;
    PlainConsole(const PlainConsole&) = delete;
    PlainConsole& operator=(const PlainConsole&) = delete;

    // A blank screen with the cursor at row 24, column 1, where output to a terminal's bottom
    // row would start; with a keyboard, on the terminal cursor's row (24 at most).
    CursorPosition takeOver() override;
    void writeScreenCell(int row, int column, std::uint8_t character, std::uint8_t attribute) override;
    void writeScreenCells(int row, int column, std::string_view characters, std::uint8_t attribute) override;
    // Row 24 leaves the screen as the area scrolls: it is written out first.
    void scrollArea(std::uint8_t fillAttribute) override;
    void clearScreen(std::uint8_t fillAttribute) override;
    // A cursor moved to another row writes out the row it leaves.
    void placeCursor(CursorPosition position) override;
    // Writes the rows that left once they fill a chunk of 64 KiB or were held 100 ms; a write
    // that standard output refuses raises its run error (61 no room, 57 any other), once: the
    // output after it is dropped. A reader that went away ends the process by SIGPIPE.
    void lineEnded() override;
    void flushOutput() override;
    void flushWhenDue() override;
    // Writes the row in hand and what is left, raising a refused write as lineEnded does.
    void giveBack(CursorPosition position) override;
    bool showsPages() const override { return keyboard_ != nullptr; }
    // Shows row 25 (the prompt) as a line of its own and waits for a key; without a keyboard
    // (a pipe or a file) only a break ends the wait.
    std::optional<std::uint8_t> readKey() override;
    void drainKeys() override;
    bool hasProgressLine() const override { return progress_ != nullptr; }
    void showProgress(const ProgressFigures& figures) override;

private:
    bool rowHoldsText(int row) const;
    // Whether every byte of text is a printable ASCII character.
    static bool allPrintable(std::string_view text);
    // Appends the row, up to its last non-blank cell, and a line feed to the output in hand,
    // written first when it has no room for a row.
    void writeRow(int row, bool lineFeed = true);
    // Tells the signal handlers of the output in hand as it is now.
    void noteOutput();
    // With a keyboard: where the terminal's cursor is, row 24 at most; row 24, column 1 when it
    // does not say.
    CursorPosition terminalCursor();
    // The bytes a signal handler writes, for the prompt shown or not.
    void prepareGuard(std::string_view prompt);
    // Writes the output in hand, waiting while a non-blocking output has no room; answers the
    // failure that made standard output refuse it. The progress line is erased first, and
    // drawn again after unless the prompt stands.
    std::optional<RunError> writeOut();
    // writeOut without the progress line.
    std::optional<RunError> writeLines();
    // Gives the break key and the terminal back to the signal handlers, when this console took them.
    void releaseSignals();

    // A glyph of a few bytes, as nearly all are: copied with one move.
    static constexpr std::size_t shortGlyph = 4;
    struct ShortGlyph {
        std::array<char, shortGlyph> bytes{};
        std::size_t length = 0;
    };

    ScreenGrid grid_;
    bool colours_;
    std::unique_ptr<TerminalKeyboard> keyboard_;
    GlyphEncoding glyphs_;
    std::array<ShortGlyph, 256> glyphTable_{};
    bool shortGlyphs_ = true;    // every glyph in the table is whole
    bool printableSelf_ = true;  // each printable ASCII character is its own glyph
    int guardOutput_ = -1;       // the keyboard's terminal, non-blocking, for the handlers' bytes
    int ownOutput_ = -1;         // the pipe that output is, non-blocking
    int writtenOutput_;          // where the lines go: the first of the two that is open, or the output given
    bool promptShown_ = false;
    int cursorRow_ = 0;     // 0 while no row is in hand (before the start, after a clear)
    int shownColumns_ = 0;  // of the row in hand, the columns the terminal showed before the start
    std::string pending_;   // watched by the signal handlers
    long lastWrite_ = 0;    // of the coarse clock, in milliseconds
    bool outputBroken_ = false;
    std::optional<RunError> refusal_;  // of a write made to keep a chunk's room, not yet told
    bool givenBack_ = false;
    bool signalsHanded_ = false;  // the break key taken and, with a keyboard, the terminal handed
    std::unique_ptr<ProgressLine> progress_;
};

}  // namespace gleaner
