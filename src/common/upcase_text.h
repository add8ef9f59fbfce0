#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gleaner {

// The program's one uppercase rule. A UTF-8 sequence (a lead byte C2h-DFh, E0h-EFh or F0h-F4h
// followed by one, two or three bytes 80h-BFh, all inside the text) keeps its bytes, except that
// the Latin-1 small letters C3h A0h-BEh (not C3h B7h, the division sign) become their capitals
// C3h 80h-9Eh. Every other byte goes through upcaseTable. The length never changes.
//
// upcaseTable: a-z and the code page 437 letters 84h 94h 81h 82h A4h 86h 87h become their
// capitals; every other byte stays.
const std::array<std::uint8_t, 256>& upcaseTable();

// A copy of text under the uppercase rule.
std::string upcaseText(std::string_view text);
// The same copy into result, whose storage is kept for the next.
void upcaseTextInto(std::string_view text, std::string& result);

// The byte at text[at] in upcaseText(text), from the bytes around it alone: at most three
// before and two after. at must lie inside text.
std::uint8_t upcaseByteAt(std::string_view text, std::size_t at);

}  // namespace gleaner
