#include "platform/console/terminal_colours.h"

#include <array>

namespace gleaner {

namespace {

// The PC's colour order (black, blue, green, cyan, red, magenta, brown, grey) in the
// terminal's (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<int, 8> terminalColour{0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t blinkBit = 0x80;
constexpr std::uint8_t brightBit = 0x08;

}  // namespace

std::string colourSequence(std::uint8_t attribute) {
    const int foreground = terminalColour[attribute & 0x07] + ((attribute & brightBit) != 0 ? 90 : 30);
    const int background = terminalColour[(attribute >> 4) & 0x07] + 40;
    std::string sequence = "\x1b[0;" + std::to_string(foreground) + ";" + std::to_string(background);
    if ((attribute & blinkBit) != 0) sequence.append(";5");
    sequence.push_back('m');
    return sequence;
}

}  // namespace gleaner
