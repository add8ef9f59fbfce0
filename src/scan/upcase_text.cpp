/*
 * Uppercases text one byte at a time through a 256-entry table built at compile time, so no locale
 * plays a part.
 */
#include "scan/upcase_text.h"

namespace gleaner {

namespace {

constexpr std::array<std::uint8_t, 256> buildTable() {
    std::array<std::uint8_t, 256> table{};
    // Each byte first maps to itself, so those not overwritten below stay unchanged.
    for (int byte = 0; byte < 256; ++byte) table[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(byte);
    for (int letter = 'a'; letter <= 'z'; ++letter) {
        table[static_cast<std::size_t>(letter)] = static_cast<std::uint8_t>(letter - 'a' + 'A');
    }
    // ä ö ü é ñ å ç of code page 437 and their capitals.
    constexpr std::uint8_t pairs[][2] = {{0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0x82, 0x90},
                                         {0xA4, 0xA5}, {0x86, 0x8F}, {0x87, 0x80}};
    // One way only: 84h gives 8Eh, while 8Eh keeps its own entry.
    for (const auto& pair : pairs) table[pair[0]] = pair[1];
    return table;
}

constexpr std::array<std::uint8_t, 256> table = buildTable();

}  // namespace

const std::array<std::uint8_t, 256>& upcaseTable() { return table; }

std::string upcaseText(std::string_view text) {
    std::string result(text);
    // Without the unsigned cast, 84h in a signed char would be -124, an index outside the table.
    for (char& byte : result) byte = static_cast<char>(table[static_cast<std::uint8_t>(byte)]);
    return result;
}

}  // namespace gleaner
