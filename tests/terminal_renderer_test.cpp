/*
 * Checks TerminalRenderer by playing the bytes it makes on a small terminal model and looking at
 * the resulting cells; a few tests match the byte strings directly. Cell writes, scrolls and
 * clears gather bytes in the renderer's output. playOut feeds them to PlayedTerminal and empties
 * the output, while the terminal keeps its cursor, colours, scroll region and cells for the next
 * batch. The renderer's own grid, or a second ScreenGrid given the same changes, says what a cell
 * should show. Positions count from 1, and a grid with top row T has its row r on terminal row T +
 * r - 1.
 */
#include "platform/console/terminal_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "platform/console/cp437_glyphs.h"
#include "platform/console/terminal_colours.h"

namespace gleaner {
namespace {

// The colour codes a terminal is to get for each PC foreground 0..15 and background 0..7.
constexpr std::array<int, 16> foregroundCodes{30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
constexpr std::array<int, 8> backgroundCodes{40, 44, 42, 46, 41, 45, 43, 47};

// No colour code is negative, so a cell that was never coloured cannot match an entry of the two
// tables.
constexpr int defaultColour = -1;

// Holds what the terminal received: the glyph as a whole UTF-8 sequence, and the colours as
// terminal codes (93), not PC numbers (14).
struct PlayedCell {
    std::string glyph = " ";
    int foreground = defaultColour;
    int background = defaultColour;
};

// A small terminal that plays back the sequences the renderer makes (cursor position, colours,
// erase characters, scroll region, line feed, cursor visibility) and fails on anything else,
// above all on a raw control byte.
class PlayedTerminal {
public:
    // The filler stands for text left from before the run. A filler other than a space lets a test
    // tell an untouched cell from a blanked one.
    PlayedTerminal(int rows, int columns, const std::string& filler)
        : rows_(rows),
          columns_(columns),
          bottom_(rows),
          screen_(static_cast<std::size_t>(rows), std::vector<PlayedCell>(static_cast<std::size_t>(columns))) {
        for (auto& row : screen_) {
            for (auto& cell : row) cell.glyph = filler;
        }
    }

    void play(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == 0x1b) {
                i = playSequence(bytes, i);
            } else if (byte == '\n') {
                // A line feed keeps the column, and it cancels a wrap still waiting, so a full row
                // followed by a line feed moves down one row, not two.
                pendingWrap_ = false;
                lineFeed();
                ++i;
            } else if (byte < 0x20 || byte == 0x7f) {
                ADD_FAILURE() << "raw control byte " << int(byte) << " at " << i;
                ++i;
            } else {
                // The lead byte gives the length, so a multi-byte glyph fills one cell: E2h is
                // below F0h but not below E0h, so E2 94 80 is taken as three bytes and moves the
                // cursor one column.
                const std::size_t length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
                put(std::string(bytes.substr(i, length)));
                i += length;
            }
        }
    }

    const PlayedCell& cell(int row, int column) const {
        return screen_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
    }
    const std::vector<std::vector<PlayedCell>>& scrollback() const { return scrollback_; }
    int row() const { return row_; }
    int column() const { return column_; }
    bool cursorShown() const { return cursorShown_; }
    bool regionIsWholeScreen() const { return top_ == 1 && bottom_ == rows_; }
    int colourSequences() const { return colourSequences_; }

private:
    // Takes the index of the escape byte and answers the index just after the final letter, where
    // play goes on.
    std::size_t playSequence(std::string_view bytes, std::size_t start) {
        EXPECT_LT(start + 1, bytes.size());
        EXPECT_EQ(bytes[start + 1], '[') << "only control sequences are expected";
        std::size_t i = start + 2;
        std::string parameters;
        while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';' || bytes[i] == '?')) {
            parameters.push_back(bytes[i++]);
        }
        if (i == bytes.size()) {
            ADD_FAILURE() << "unfinished sequence";
            return i;
        }
        const char final = bytes[i];
        const std::vector<int> numbers = split(parameters);
        // A parameter that is absent or 0 takes the fallback, so a bare "r" sets the region to
        // rows 1 to rows_.
        auto number = [&](std::size_t index, int fallback) {
            return index < numbers.size() && numbers[index] != 0 ? numbers[index] : fallback;
        };
        switch (final) {
            case 'H':
                row_ = number(0, 1);
                column_ = number(1, 1);
                pendingWrap_ = false;
                break;
            case 'm':
                ++colourSequences_;
                // Codes apply from left to right, so the 0 that leads 0;93;40 resets both colours
                // before the new ones are set. No parameters at all count as a single 0.
                for (const int code : numbers.empty() ? std::vector<int>{0} : numbers) colour(code);
                break;
            case 'X':
                // Erasing leaves the cursor where it was and stops at the last column; it does not
                // wrap to the next row.
                for (int c = column_; c < column_ + number(0, 1) && c <= columns_; ++c) at(row_, c) = blank();
                break;
            case 'r':
                top_ = number(0, 1);
                bottom_ = number(1, rows_);
                // Setting the region also homes the cursor, so a position sent before it is lost.
                row_ = 1;
                column_ = 1;
                pendingWrap_ = false;
                break;
            case 'l':
            case 'h':
                // The parameters still carry the question mark here; split drops it when it makes
                // the numbers.
                EXPECT_EQ(parameters, "?25");
                cursorShown_ = final == 'h';
                break;
            default:
                ADD_FAILURE() << "unexpected sequence ending in " << final;
        }
        return i + 1;
    }

    static std::vector<int> split(const std::string& parameters) {
        std::vector<int> numbers;
        std::string text = parameters.starts_with('?') ? parameters.substr(1) : parameters;
        std::size_t from = 0;
        // Going on while from equals the size lets a trailing separator count as a parameter: "0;"
        // gives 0 and 0, while empty text gives no numbers.
        while (from <= text.size() && !text.empty()) {
            const std::size_t end = std::min(text.find(';', from), text.size());
            numbers.push_back(end == from ? 0 : std::stoi(text.substr(from, end - from)));
            from = end + 1;
        }
        return numbers;
    }

    void colour(int code) {
        if (code == 0) {
            foreground_ = background_ = defaultColour;
        } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
            foreground_ = code;
        } else if (code >= 40 && code <= 47) {
            // Code 5, blinking, is accepted below but not recorded in the cells.
            background_ = code;
        } else if (code != 5) {
            ADD_FAILURE() << "unexpected colour code " << code;
        }
    }

    // An erased cell takes the current background but no foreground, which is why expectCellShows
    // leaves the foreground of blanks unchecked.
    PlayedCell blank() const { return {" ", defaultColour, background_}; }
    PlayedCell& at(int row, int column) {
        return screen_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
    }

    void lineFeed() {
        // Off the region's bottom row the cursor just moves down and stops at the screen's last
        // row. Nothing scrolls, even when that row lies below the region.
        if (row_ != bottom_) {
            row_ = std::min(row_ + 1, rows_);
            return;
        }
        // The top row must be saved before the loop overwrites it. A region that starts lower than
        // row 1 loses its top row without adding to the scrollback.
        if (top_ == 1) scrollback_.push_back(screen_[0]);
        // Row r takes the content of row r + 1. With a region of rows 1 to 24, rows 2 to 24 move
        // up, row 24 is blanked and row 25 stays.
        for (int r = top_; r < bottom_; ++r)
            screen_[static_cast<std::size_t>(r - 1)] = screen_[static_cast<std::size_t>(r)];
        for (int c = 1; c <= columns_; ++c) at(bottom_, c) = blank();
    }

    void put(const std::string& glyph) {
        if (pendingWrap_) {
            column_ = 1;
            lineFeed();
            pendingWrap_ = false;
        }
        at(row_, column_) = {glyph, foreground_, background_};
        if (column_ == columns_) {
            // A glyph in the last column leaves the cursor there, and the wrap waits for the next
            // glyph. Filling the last cell of the screen therefore does not scroll it.
            pendingWrap_ = true;
        } else {
            ++column_;
        }
    }

    int rows_;
    int columns_;
    int top_ = 1;
    int bottom_;
    int row_ = 1;
    int column_ = 1;
    bool pendingWrap_ = false;
    bool cursorShown_ = true;
    int foreground_ = defaultColour;
    int background_ = defaultColour;
    int colourSequences_ = 0;
    std::vector<std::vector<PlayedCell>> screen_;
    std::vector<std::vector<PlayedCell>> scrollback_;
};

// Plays what the renderer has made so far and clears it.
void playOut(TerminalRenderer& renderer, PlayedTerminal& terminal) {
    terminal.play(renderer.output());
    renderer.output().clear();
}

// A cell shows its glyph, on its background, and when not blank in its foreground.
void expectCellShows(const PlayedCell& shown, const ScreenCell& wanted) {
    ASSERT_EQ(shown.glyph, cp437Glyph(wanted.character));
    // The mask drops the attribute's top bit, which asks for blinking: 8Eh shifted by 4 is 8, and
    // 8 & 7 is 0, so code 40 is expected.
    ASSERT_EQ(shown.background, backgroundCodes[(wanted.attribute >> 4) & 7]);
    if (shown.glyph != " ") {
        ASSERT_EQ(shown.foreground, foregroundCodes[wanted.attribute & 15]);
    }
}

void expectTerminalShowsGrid(const PlayedTerminal& terminal, const ScreenGrid& grid, int topRow) {
    for (int row = 1; row <= screenRows; ++row) {
        for (int column = 1; column <= screenColumns; ++column) {
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
            expectCellShows(terminal.cell(topRow + row - 1, column), grid.cell(row, column));
            // A failed ASSERT leaves just the helper it stands in, so the loop has to look for it,
            // or one fault would be reported for cell after cell.
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(TerminalRendererTest, ColourSequenceFollowsTheTableForEveryForegroundAndBackground) {
    for (std::size_t foreground = 0; foreground < 16; ++foreground) {
        for (std::size_t background = 0; background < 8; ++background) {
            // The background sits above the four foreground bits: background 4 and foreground 14
            // make 4Eh, which must give codes 93 and 41.
            const auto attribute = static_cast<std::uint8_t>(background << 4 | foreground);
            EXPECT_EQ(colourSequence(attribute), "\x1b[0;" + std::to_string(foregroundCodes[foreground]) + ";" +
                                                     std::to_string(backgroundCodes[background]) + "m");
        }
    }
    EXPECT_EQ(colourSequence(0x8e), "\x1b[0;93;40;5m");
}

TEST(TerminalRendererTest, SendsAColourOnlyWhenTheAttributeChanges) {
    TerminalRenderer renderer(1, true);
    renderer.start();
    renderer.storeCells(3, 1, "--  ", 14);
    renderer.storeCells(3, 5, "one", 7);
    renderer.storeCells(4, 1, "two", 7);
    renderer.storeCells(5, 1, "three", 7);
    const std::string& out = renderer.output();
    // When the first and last places found are the same, the sequence was not sent twice.
    EXPECT_EQ(out.find(colourSequence(14)), out.rfind(colourSequence(14)));
    EXPECT_EQ(out.find(colourSequence(7)), out.rfind(colourSequence(7)));
    // Consecutive cells on a row need no cursor placement between them.
    EXPECT_NE(out.find("--  \x1b[0;37;40mone"), std::string::npos);
}

TEST(TerminalRendererTest, WithoutColoursNoColourSequenceIsMade) {
    TerminalRenderer renderer(1, false);
    renderer.start();
    renderer.storeCells(1, 1, "header", 9);
    // Scrolling and clearing take an attribute too, so they must also stay free of colour
    // sequences.
    renderer.scrollArea(7);
    renderer.clear(2);
    renderer.storeCells(2, 1, "x", 14);
    PlayedTerminal terminal(25, 80, " ");
    playOut(renderer, terminal);
    EXPECT_EQ(terminal.colourSequences(), 0);
}

TEST(TerminalRendererTest, EveryByteShowsAsItsGlyphAndNeverAsAControl) {
    TerminalRenderer renderer(1, true);
    renderer.start();
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte) bytes.push_back(static_cast<char>(byte));
    // Four rows of 64 put byte b on row b / 64 + 1, column b % 64 + 1: C4h is 196, so row 4,
    // column 5.
    for (int row = 0; row < 4; ++row)
        renderer.storeCells(row + 1, 1, bytes.substr(static_cast<std::size_t>(row) * 64, 64), 7);
    PlayedTerminal terminal(25, 80, ".");
    playOut(renderer, terminal);
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const std::string glyph = terminal.cell(byte / 64 + 1, byte % 64 + 1).glyph;
        EXPECT_EQ(glyph, cp437Glyph(static_cast<std::uint8_t>(byte)));
    }
    EXPECT_EQ(terminal.cell(1, 1).glyph, " ");
    EXPECT_EQ(terminal.cell(1, 14).glyph, "\xe2\x99\xaa");               // 0Dh, the note
    EXPECT_EQ(terminal.cell(4, 1 + 0xc4 - 0xc0).glyph, "\xe2\x94\x80");  // C4h, the rule
}

TEST(TerminalRendererTest, ScrollingKeepsRowTwentyFiveAndSendsTheTopRowToTheScrollback) {
    TerminalRenderer renderer(1, true);
    renderer.start();
    // Clearing first gives cells that no text reaches a known background; otherwise the comparison
    // with the grid would meet the terminal's default colours.
    renderer.clear(7);
    for (int row = 1; row <= screenRows; ++row) renderer.storeCells(row, 1, "row " + std::to_string(row), 7);
    renderer.scrollArea(7);
    renderer.scrollArea(7);
    PlayedTerminal terminal(25, 80, " ");
    playOut(renderer, terminal);
    // Column 5 holds the first digit of the row's number. After two scrolls row 3 is on row 1 and
    // row 24 on row 22, while row 25 has not moved.
    EXPECT_EQ(terminal.cell(1, 5).glyph, "3");
    EXPECT_EQ(terminal.cell(22, 5).glyph, "2");
    EXPECT_EQ(terminal.cell(22, 6).glyph, "4");
    EXPECT_EQ(terminal.cell(23, 1).glyph, " ");
    EXPECT_EQ(terminal.cell(25, 6).glyph, "5");
    ASSERT_EQ(terminal.scrollback().size(), 2u);
    EXPECT_EQ(terminal.scrollback()[1][4].glyph, "2");
    expectTerminalShowsGrid(terminal, renderer.grid(), 1);
}

TEST(TerminalRendererTest, AGridLowOnATallTerminalScrollsTheRowsAboveIt) {
    // The run began on row 30 of 30: the grid lies on rows 6 to 30.
    TerminalRenderer renderer(6, true);
    renderer.start();
    PlayedTerminal terminal(30, 100, "o");
    playOut(renderer, terminal);
    renderer.storeCells(24, 1, "last", 7);
    renderer.scrollArea(7);
    playOut(renderer, terminal);
    EXPECT_EQ(terminal.cell(28, 1).glyph, "l");
    EXPECT_EQ(terminal.cell(29, 1).glyph, " ");
    EXPECT_EQ(terminal.cell(30, 1).glyph, "o");  // the grid's row 25
    // The line that left is the terminal's row 1, not the grid's: the model keeps a line just when
    // the region starts at the top of the screen.
    EXPECT_EQ(terminal.scrollback().size(), 1u);
}

TEST(TerminalRendererTest, ClearingBlanksTheGridRowsOnly) {
    TerminalRenderer renderer(3, true);
    renderer.start();
    renderer.clear(7);
    PlayedTerminal terminal(28, 90, "o");
    playOut(renderer, terminal);
    // From top row 3 the grid covers rows 3 to 27 and columns 1 to 80, so the checks look at its
    // corners and at cells just outside.
    EXPECT_EQ(terminal.cell(2, 1).glyph, "o");
    EXPECT_EQ(terminal.cell(3, 1).glyph, " ");
    EXPECT_EQ(terminal.cell(27, 80).glyph, " ");
    EXPECT_EQ(terminal.cell(27, 81).glyph, "o");
    EXPECT_EQ(terminal.cell(28, 1).glyph, "o");
}

TEST(TerminalRendererTest, RandomChangesShowOnTheTerminalCellForCell) {
    // A fixed seed, with plain remainders instead of library distributions, gives the same steps
    // on each run.
    std::mt19937 random(20240611);
    constexpr std::array<std::uint8_t, 8> attributes{7, 2, 9, 14, 12, 3, 0x1f, 0x4e};
    for (const int topRow : {1, 4}) {
        SCOPED_TRACE(topRow);
        TerminalRenderer renderer(topRow, true);
        renderer.start();
        PlayedTerminal terminal(topRow + 24, 80, "#");
        ScreenGrid expected;
        for (int row = 1; row <= screenRows; ++row) {
            for (int column = 1; column <= screenColumns; ++column) expected.store(row, column, '#', 7);
        }
        for (int step = 0; step < 3000; ++step) {
            // Out of 100 values, 0 to 2 scroll, 3 clears and the rest write text.
            const auto choice = random() % 100;
            const auto attribute = attributes[random() % attributes.size()];
            if (choice < 3) {
                renderer.scrollArea(attribute);
                expected.scrollArea(attribute);
            } else if (choice == 3) {
                renderer.clear(attribute);
                expected.clear(attribute);
            } else {
                const int row = static_cast<int>(random() % 25) + 1;
                const int column = static_cast<int>(random() % 80) + 1;
                // The length runs from 1 to the cells left on the row: at column 80 it is 1, at
                // column 1 up to 80, so no text passes the row's end.
                const auto length = random() % static_cast<unsigned>(screenColumns - column + 1) + 1;
                std::string text;
                for (unsigned i = 0; i < length; ++i) text.push_back(static_cast<char>(random() % 256));
                renderer.storeCells(row, column, text, attribute);
                for (unsigned i = 0; i < length; ++i) {
                    expected.store(row, column + static_cast<int>(i), static_cast<std::uint8_t>(text[i]), attribute);
                }
            }
            if (step % 100 == 0) playOut(renderer, terminal);
        }
        playOut(renderer, terminal);
        // Cells never written still hold the old terminal text; compare only the written ones.
        for (int row = 1; row <= screenRows; ++row) {
            for (int column = 1; column <= screenColumns; ++column) {
                if (expected.cell(row, column).character == '#') continue;
                SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
                expectCellShows(terminal.cell(topRow + row - 1, column), expected.cell(row, column));
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(TerminalRendererTest, RedrawShowsTheWholeGridAgainOnAnotherRow) {
    TerminalRenderer renderer(1, true);
    renderer.start();
    renderer.clear(7);
    renderer.storeCells(1, 1, "FILE: A.TXT", 9);
    renderer.storeCells(25, 27, "Press any key to continue", 14);
    // Throws away the bytes of start and of the writes, so the terminal sees the redraw alone,
    // which must hide the cursor and send the cells itself.
    renderer.output().clear();
    renderer.redraw(2);
    PlayedTerminal terminal(26, 80, "?");
    playOut(renderer, terminal);
    EXPECT_FALSE(terminal.cursorShown());
    expectTerminalShowsGrid(terminal, renderer.grid(), 2);
}

TEST(TerminalRendererTest, FinishingResetsColoursRemovesTheRegionAndShowsTheCursorAtThePosition) {
    TerminalRenderer renderer(3, true);
    renderer.start();
    renderer.storeCells(5, 1, "text", 14);
    renderer.finish({24, 1});
    PlayedTerminal terminal(27, 80, " ");
    playOut(renderer, terminal);
    EXPECT_TRUE(terminal.cursorShown());
    EXPECT_TRUE(terminal.regionIsWholeScreen());
    // Grid row 24 under top row 3 is terminal row 3 + 24 - 1 = 26.
    EXPECT_EQ(terminal.row(), 26);
    EXPECT_EQ(terminal.column(), 1);
    // The region is removed before the cursor is placed, since removing it sends the cursor home.
    EXPECT_EQ(renderer.giveBackSequence({24, 1}), "\x1b[0m\x1b[r\x1b[26;1H\x1b[?25h");
}

}  // namespace
}  // namespace gleaner
