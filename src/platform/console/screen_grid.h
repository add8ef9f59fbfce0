#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace gleaner {

inline constexpr int screenRows = 25;
inline constexpr int screenColumns = 80;
inline constexpr int scrollAreaRows = 24;  // rows 1 to 24 scroll; row 25 stands apart

struct ScreenCell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = 7;
    bool operator==(const ScreenCell&) const = default;
};

// A 1-based position on the grid.
struct CursorPosition {
    int row = 1;
    int column = 1;
    bool operator==(const CursorPosition&) const = default;
};

// The PC's text memory: 25 rows of 80 (character, attribute) cells, no terminal in it.
class ScreenGrid {
public:
    // The cell at a 1-based row and column; both must lie on the grid.
    const ScreenCell& cell(int row, int column) const {
        return cells_[rowIndex(row)][static_cast<std::size_t>(column - 1)];
    }
    void store(int row, int column, std::uint8_t character, std::uint8_t attribute) {
        cells_[rowIndex(row)][static_cast<std::size_t>(column - 1)] = {character, attribute};
    }
    // Stores a run of characters on one row from column on; the run never passes column 80.
    void storeRun(int row, int column, std::string_view characters, std::uint8_t attribute) {
        ScreenCell* cell = &cells_[rowIndex(row)][static_cast<std::size_t>(column - 1)];
        for (const char byte : characters) *cell++ = {static_cast<std::uint8_t>(byte), attribute};
    }
    // Moves rows 2..24 up to 1..23 and fills row 24 with blanks in fillAttribute; row 25 stays.
    void scrollArea(std::uint8_t fillAttribute);
    // Fills all 25 rows with blanks in fillAttribute.
    void clear(std::uint8_t fillAttribute);
    // The characters of one row, 80 bytes.
    std::string_view rowText(int row) const;

private:
    // Where row (1-based) is kept: the scrolling rows turn round, so that a scroll moves none.
    std::size_t rowIndex(int row) const {
        if (row > scrollAreaRows) return static_cast<std::size_t>(row - 1);
        const int turned = row - 1 + firstRow_;
        return static_cast<std::size_t>(turned < scrollAreaRows ? turned : turned - scrollAreaRows);
    }

    std::array<std::array<ScreenCell, screenColumns>, screenRows> cells_{};
    int firstRow_ = 0;  // where row 1 is kept
    mutable std::array<char, screenColumns> rowBuffer_{};
};

}  // namespace gleaner
