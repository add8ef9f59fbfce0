#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/console/pc_console.h"

namespace gleaner {

// The console in memory, for tests: the grid, the cursor and scripted keystrokes.
class MemoryConsole final : public PcConsole {
public:
    // The cursor the run will find at start (1-based).
    explicit MemoryConsole(CursorPosition startCursor = {25, 1});

    CursorPosition takeOver() override;
    void writeScreenCell(int row, int column, std::uint8_t character, std::uint8_t attribute) override;
    void writeScreenCells(int row, int column, std::string_view characters, std::uint8_t attribute) override;
    void scrollArea(std::uint8_t fillAttribute) override;
    void clearScreen(std::uint8_t fillAttribute) override;
    void placeCursor(CursorPosition position) override;
    void lineEnded() override {}
    void flushOutput() override {}
    void flushWhenDue() override {}
    void giveBack(CursorPosition position) override;
    bool showsPages() const override { return true; }
    std::optional<std::uint8_t> readKey() override;
    bool breakRequested() const override { return breakRequested_; }
    void drainKeys() override { keys_.clear(); }
    bool stopRequested() const override { return stopRequested_; }
    // The memory has no progress line.
    bool hasProgressLine() const override { return false; }
    void showProgress(const ProgressFigures&) override {}

    // Test controls.
    ScreenGrid& grid() { return grid_; }
    const ScreenGrid& grid() const { return grid_; }
    // Queues keystrokes; a '\x03' in the script stands for the break key at that point of the wait.
    void typeKeys(std::string keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }
    void pressBreak() { breakRequested_ = true; }
    void requestStop() { stopRequested_ = true; }
    int keyWaits() const { return keyWaits_; }
    int scrolls() const { return scrolls_; }

    CursorPosition cursor() const { return cursor_; }
    bool takenOver() const { return takenOver_; }
    bool givenBack() const { return givenBack_; }
    // Row text with trailing blanks removed.
    std::string rowString(int row) const;

private:
    ScreenGrid grid_;
    CursorPosition cursor_;
    std::deque<char> keys_;
    bool breakRequested_ = false;
    bool stopRequested_ = false;
    bool takenOver_ = false;
    bool givenBack_ = false;
    int keyWaits_ = 0;
    int scrolls_ = 0;
};

}  // namespace gleaner
