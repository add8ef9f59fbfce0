#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace gleaner {

// The program's one uppercase rule: a-z and the code page 437 letters
// 84h 94h 81h 82h A4h 86h 87h become their capitals; every other byte stays.
const std::array<std::uint8_t, 256>& upcaseTable();

// A copy of text under the uppercase rule; the length never changes.
std::string upcaseText(std::string_view text);

}  // namespace gleaner
