#pragma once

#include <optional>
#include <string_view>

namespace gleaner {

// The refusal of a GLEANER_THREADS that is no whole number from 1 to 256, for standard error.
inline constexpr std::string_view badThreadSettingLine =
    "gleaner: GLEANER_THREADS must be a whole number from 1 to 256";

// The number of workers a GLEANER_THREADS setting asks for: the number itself, or, without a
// setting, the processors the process may run on, at most 16; nothing for a bad setting.
// 1 is the sequential path, on which no thread is started.
std::optional<unsigned> workerCountFromSetting(const char* setting, unsigned processors);

}  // namespace gleaner
