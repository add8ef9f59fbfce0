#pragma once

#include <cstdint>
#include <string_view>

namespace gleaner {

// The UTF-8 form of the code page 437 glyph that a screen byte shows (00h shows as a blank).
// Every byte has a printable glyph, so no byte ever reaches a terminal as a control code.
std::string_view cp437Glyph(std::uint8_t byte);

}  // namespace gleaner
