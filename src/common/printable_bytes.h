#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gleaner {

// How many characters a byte takes once printable: 1 for 20h..7Eh, 4 (\xNN) for any other.
std::size_t printableLength(char byte);

// Appends bytes with every byte outside 20h..7Eh written as \xNN, so that nothing reaches a
// terminal raw.
void appendPrintable(std::string& line, std::string_view bytes);

}  // namespace gleaner
