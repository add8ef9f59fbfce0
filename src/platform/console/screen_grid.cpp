#include "platform/console/screen_grid.h"

#include <algorithm>

namespace gleaner {

void ScreenGrid::scrollArea(std::uint8_t fillAttribute) {
    std::copy(cells_.begin() + 1, cells_.begin() + scrollAreaRows, cells_.begin());
    cells_[scrollAreaRows - 1].fill({' ', fillAttribute});
}

void ScreenGrid::clear(std::uint8_t fillAttribute) {
    for (auto& row : cells_) row.fill({' ', fillAttribute});
}

std::string_view ScreenGrid::rowText(int row) const {
    const auto& cells = cells_[static_cast<std::size_t>(row - 1)];
    std::transform(cells.begin(), cells.end(), rowBuffer_.begin(),
                   [](const ScreenCell& c) { return static_cast<char>(c.character); });
    return {rowBuffer_.data(), rowBuffer_.size()};
}

}  // namespace gleaner
