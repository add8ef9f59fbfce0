/*
 * Draws the usage box through the report channels, row by row: a top edge, the lines of a constant
 * table between two side edges, and a bottom edge. The table's widths are checked at compile time,
 * so the drawing code tests nothing itself. A break exception from a channel call passes straight
 * through and leaves the box partly drawn.
 */
#include "help/usage_screen.h"

#include <array>
#include <string>
#include <string_view>

#include "common/run_interrupted.h"

namespace gleaner {

namespace {

constexpr int boxWidth = 71;
constexpr char sideEdge = '\xB3';  // the left and the right edge of the lines in between

// One line between the top and the bottom edge: its text, from column (0 = right after the edge).
struct BoxLine {
    // Counted from 1 with the left edge in column 1; any value but 0 is handed to screenTab as it
    // is.
    int column;
    std::string_view text;
};

// With the two edges these make 23 rows, which fit a screen of 25.
constexpr std::array<BoxLine, 21> boxLines{{
    {0, ""},
    {31, "GLEANER.EXE"},
    {23, "Block-by-block phrase finder"},
    {0, ""},
    {0, R"( FORMAT: GLEANER [-]FILENAME(path) "TEXT" [-12345] [-p] [(/)/d:xx])"},
    {0, ""},
    {0, " Text may be word or phrase or letters and MUST BE IN QUOTATION"},
    {0, " MARKS.  This program is CASE INSENSITIVE.  GLEANER.EXE will "},
    {0, " search ANY file, ANY format, for text.  GLEANER.EXE will display"},
    {0, " the text, even if it is part of a larger phrase.  FILENAME (file"},
    {0, " to be searched - SAME DRIVE ONLY) MUST come after GLEANER. Output"},
    {0, R"( may be directed to a file by specifying /(full path): /d:\xx.  You)"},
    {0, " may turn off the screen display while directing output to a file by"},
    {0, R"( using two //'s  e.g: //d:\xx.  -p pauses display after each page.)"},
    {0, " -12345 (text color): -1(wht-def) -2(green) -3(blue) -4(red) -5(cyan)"},
    {0, " DOS wild cards (*.*) ARE NOW ALLOWED for your convenience. You may"},
    {0, " specify a searchfile (file of directories and files to be searched)"},
    {0, R"( in place of FILENAME: (USE HYPHEN) GLEANER -c:\search.dat "anytext")"},
    {0, R"( EXAMPLE: GLEANER c:\hold\file "anytext" -5 -p /d:\holding)"},
    {0, R"( EXAMPLE: GLEANER c:\dos\*.bas "anytext" -2 -p //d:\hold)"},
    {0, R"( EXAMPLE: GLEANER -c:\hold\search.dat "anytext" -4 -p /c:\data)"},
}};

// Every text fits between the two edges, so every line is exactly boxWidth columns wide.
constexpr bool fitsInBox(const BoxLine& line) {
    // Column 0 means the text starts in column 2. The sum is the column after the text, which may
    // be at most 71, the right edge's own: the 69 characters of the colour line give 2 + 69 = 71,
    // so they end in column 70.
    const int start = line.column == 0 ? 2 : line.column;
    return start + static_cast<int>(line.text.size()) <= boxWidth;
}
// A text that is too long stops the build instead of pushing the right edge out of line.
static_assert([] {
    for (const BoxLine& line : boxLines) {
        if (!fitsInBox(line)) return false;
    }
    return true;
}());

std::string horizontalEdge(char left, char right) {
    // Parentheses matter here: braces would make a string of two characters, not 71 copies.
    std::string edge(boxWidth, '\xC4');
    edge.front() = left;
    edge.back() = right;
    return edge;
}

}  // namespace

UsageScreen::UsageScreen(ReportChannels& channels) : channels_(channels) {}

void UsageScreen::showUsage() {
    channels_.screenText(horizontalEdge('\xDA', '\xBF'));
    channels_.screenLineEnd();
    for (const BoxLine& line : boxLines) {
        // The edge is a lone char with no NUL after it, so the view needs its length given.
        channels_.screenText(std::string_view(&sideEdge, 1));
        if (line.column != 0) channels_.screenTab(line.column);
        channels_.screenText(line.text);
        // Short and empty lines are brought to column 71 here, which keeps the right edge
        // straight.
        channels_.screenTab(boxWidth);
        channels_.screenText(std::string_view(&sideEdge, 1));
        channels_.screenLineEnd();
    }
    channels_.screenText(horizontalEdge('\xC0', '\xD9'));
    channels_.screenLineEnd();
}

}  // namespace gleaner
