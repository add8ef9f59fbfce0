#include "platform/process/write_through_stall.h"

#include <termios.h>

#include <cerrno>

#include "platform/process/write_all.h"

namespace gleaner {

namespace {

// Whether a write of bytes is over: every byte written, or refused for a cause other than room.
bool writtenOrRefused(int terminal, std::string_view bytes) {
    const int error = writeAll(terminal, bytes).error;
    return error != EAGAIN && error != EWOULDBLOCK;
}

}  // namespace

void writeThroughStall(int terminal, std::string_view bytes) noexcept {
    if (writtenOrRefused(terminal, bytes)) return;
    // Output the terminal has not taken goes; what it took may end in a cut sequence.
    tcflush(terminal, TCOFLUSH);
    if (writtenOrRefused(terminal, bytes)) return;
    // Still no room: output stopped by Ctrl+S, where a pseudo-terminal takes no byte at all.
    // Turning IXON off starts it again; turning it back on does not stop it.
    termios modes{};
    if (tcgetattr(terminal, &modes) != 0 || (modes.c_iflag & IXON) == 0) return;
    termios flowing = modes;
    flowing.c_iflag &= ~static_cast<tcflag_t>(IXON);
    if (tcsetattr(terminal, TCSANOW, &flowing) != 0) return;
    writtenOrRefused(terminal, bytes);
    tcsetattr(terminal, TCSANOW, &modes);
}

}  // namespace gleaner
