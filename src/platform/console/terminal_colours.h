#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gleaner {

// Sets the terminal's colours and attributes back to its own.
inline constexpr std::string_view resetColours = "\x1b[0m";

// The ECMA-48 control sequence that shows a PC attribute in the terminal's 16 colours:
// foreground bits 0-3 as 30-37 and 90-97, background bits 4-6 as 40-47, blink bit 7 as 5.
std::string colourSequence(std::uint8_t attribute);

}  // namespace gleaner
