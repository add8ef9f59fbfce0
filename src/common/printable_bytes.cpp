/*
 * Turns raw bytes into printable ASCII; the length count and the writer share one test, so the
 * length counted for a byte is the length written.
 */
#include "common/printable_bytes.h"

#include <array>

namespace gleaner {

namespace {

bool printsAsItself(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0x20 && value <= 0x7e;
}

}  // namespace

std::size_t printableLength(char byte) { return printsAsItself(byte) ? 1 : 4; }

void appendPrintable(std::string& line, std::string_view bytes) {
    static constexpr std::array<char, 16> hexDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                                    '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    for (const char byte : bytes) {
        if (printsAsItself(byte)) {
            line.push_back(byte);
        } else {
            // Taken as unsigned first, since a negative char would shift to a negative index. Byte
            // E9h gives digits 14 and 9, written \xe9.
            const auto value = static_cast<unsigned char>(byte);
            line += "\\x";
            line.push_back(hexDigits[value >> 4]);
            line.push_back(hexDigits[value & 0x0f]);
        }
    }
}

}  // namespace gleaner
