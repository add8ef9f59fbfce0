/*
 * Keeps the screen in a grid that tests can read back and takes keystrokes from a queue filled
 * beforehand, so nothing ever really waits. Writing cells leaves the cursor alone; placeCursor and
 * giveBack move it.
 */
#include "support/memory_console.h"

#include <stdexcept>

namespace gleaner {

MemoryConsole::MemoryConsole(CursorPosition startCursor) : cursor_(startCursor) {}

CursorPosition MemoryConsole::takeOver() {
    takenOver_ = true;
    return cursor_;
}

void MemoryConsole::writeScreenCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    grid_.store(row, column, character, attribute);
}

void MemoryConsole::writeScreenCells(int row, int column, std::string_view characters, std::uint8_t attribute) {
    for (char byte : characters) grid_.store(row, column++, static_cast<std::uint8_t>(byte), attribute);
}

void MemoryConsole::scrollArea(std::uint8_t fillAttribute) {
    ++scrolls_;
    grid_.scrollArea(fillAttribute);
}

void MemoryConsole::clearScreen(std::uint8_t fillAttribute) { grid_.clear(fillAttribute); }

void MemoryConsole::placeCursor(CursorPosition position) { cursor_ = position; }

void MemoryConsole::giveBack(CursorPosition position) {
    cursor_ = position;
    givenBack_ = true;
}

std::optional<std::uint8_t> MemoryConsole::readKey() {
    // Counted first, so waits that end in a break or an exception count too.
    ++keyWaits_;
    // A break stays in force: later waits return nothing, even with keys still queued.
    if (breakRequested_) return std::nullopt;
    if (keys_.empty()) throw std::logic_error("MemoryConsole: a key wait with no scripted key");
    const char key = keys_.front();
    keys_.pop_front();
    if (key == '\x03') {
        breakRequested_ = true;
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(key);
}

std::string MemoryConsole::rowString(int row) const {
    std::string text(grid_.rowText(row));
    const auto end = text.find_last_not_of(' ');
    // For "AB  " end is 1 and the cut is at 2; an all-blank row is cut at 0.
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

}  // namespace gleaner
