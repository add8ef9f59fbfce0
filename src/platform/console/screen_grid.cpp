/*
 * Keeps the scrolling rows as a ring, so a scroll blanks one row and moves none.
 */
#include "platform/console/screen_grid.h"

#include <algorithm>

namespace gleaner {

void ScreenGrid::scrollArea(std::uint8_t fillAttribute) {
    firstRow_ = firstRow_ + 1 < scrollAreaRows ? firstRow_ + 1 : 0;
    // With firstRow_ wrapped from 23 to 0, row 24 is index 23, where row 1 was.
    cells_[rowIndex(scrollAreaRows)].fill({' ', fillAttribute});
}

void ScreenGrid::clear(std::uint8_t fillAttribute) {
    firstRow_ = 0;
    for (auto& row : cells_) row.fill({' ', fillAttribute});
}

std::string_view ScreenGrid::rowText(int row) const {
    const auto& cells = cells_[rowIndex(row)];
    std::transform(cells.begin(), cells.end(), rowBuffer_.begin(),
                   [](const ScreenCell& c) { return static_cast<char>(c.character); });
    // The next call overwrites this view's buffer.
    return {rowBuffer_.data(), rowBuffer_.size()};
}

}  // namespace gleaner
