/*
 * Parses the worker count digit by digit, so a sign, a blank or a trailing letter refuses the
 * whole setting.
 */
#include "run/thread_setting.h"

#include <algorithm>

namespace gleaner {

namespace {

constexpr unsigned mostWorkers = 256;
constexpr unsigned mostDefaultWorkers = 16;

}  // namespace

std::optional<unsigned> workerCountFromSetting(const char* setting, unsigned processors) {
    // A processor count of 0 still gives 1.
    if (setting == nullptr) return std::clamp(processors, 1U, mostDefaultWorkers);
    const std::string_view text(setting);
    // Three digits are enough for 256 and keep count at 999 or below; "007" passes as 7.
    if (text.empty() || text.size() > 3) return std::nullopt;
    unsigned count = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') return std::nullopt;
        count = count * 10 + static_cast<unsigned>(digit - '0');
    }
    if (count < 1 || count > mostWorkers) return std::nullopt;
    return count;
}

}  // namespace gleaner
