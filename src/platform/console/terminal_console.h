#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/run_error.h"
#include "platform/console/glyph_encoding.h"
#include "platform/console/progress_line.h"
#include "platform/console/signalled_console.h"
#include "platform/console/terminal_keyboard.h"
#include "platform/console/terminal_renderer.h"

namespace gleaner {

// The console on a real terminal: the grid drawn with ECMA-48 sequences on 25 of the
// terminal's rows, the keyboard read from the terminal itself without echo, Ctrl+C as the
// break key, and the terminal given back as it was found however the process ends.
class TerminalConsole final : public SignalledConsole {
public:
    // The console on the process's terminal, drawing to the terminal that output is, through
    // a non-blocking descriptor of its own; nothing when there is no terminal to read keys from.
    // The console takes progress, when it opens, and keeps the line out of the way of its output.
    static std::unique_ptr<TerminalConsole> open(int output, bool colours, std::unique_ptr<ProgressLine>& progress);
    // Gives back, when the run did not; a failure is not told.
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    // Asks the terminal where its cursor is and lays the grid over the rows that end there.
    CursorPosition takeOver() override;
    void writeScreenCell(int row, int column, std::uint8_t character, std::uint8_t attribute) override;
    void writeScreenCells(int row, int column, std::string_view characters, std::uint8_t attribute) override;
    void scrollArea(std::uint8_t fillAttribute) override;
    void clearScreen(std::uint8_t fillAttribute) override;
    void placeCursor(CursorPosition position) override;
    // Writes the output in hand at most 50 ms after it was last written, and in writes of 64 KiB
    // at most.
    void lineEnded() override;
    void flushOutput() override;
    void flushWhenDue() override;
    void giveBack(CursorPosition position) override;
    bool showsPages() const override { return true; }
    std::optional<std::uint8_t> readKey() override;
    void drainKeys() override;
    bool hasProgressLine() const override { return progress_ != nullptr; }
    void showProgress(const ProgressFigures& figures) override;

private:
    TerminalConsole(std::unique_ptr<TerminalKeyboard> keyboard, int output, bool colours,
                    std::unique_ptr<ProgressLine> progress);

    int terminalRows() const;
    // Draws the whole grid again when the process was stopped and continued.
    void retakeAfterStop();
    // Writes the output in hand; a write the terminal refuses raises its run error, once.
    void flush();
    // Writes the output in hand first when it has no room for one more change of the grid.
    void makeRoom();
    // Keeps the output in hand where the signal handlers find it, and tells them of it.
    void keepOutputInPlace();
    // Tells the signal handlers of the output in hand as it is now.
    void noteOutput();
    // Writes the output in hand, waiting for a terminal that takes none until a break (the
    // rest is then held) or until until (the rest is then dropped); answers the failure that
    // made the terminal refuse it.
    std::optional<RunError> writeOut(std::optional<std::chrono::steady_clock::time_point> until);
    // Gives the break key and the terminal back to the signal handlers, when this console took them.
    void releaseSignals();

    std::unique_ptr<TerminalKeyboard> keyboard_;
    int output_;  // the console's own, non-blocking
    bool colours_;
    GlyphEncoding glyphs_;
    TerminalRenderer renderer_;
    CursorPosition cursor_;
    bool takenOver_ = false;
    bool signalsHanded_ = false;
    bool givenBack_ = false;
    bool outputBroken_ = false;
    long lastWrite_ = 0;  // of the coarse clock, in milliseconds
    std::unique_ptr<ProgressLine> progress_;
    bool keyAwaited_ = false;  // the prompt stands where the progress line would be drawn
};

}  // namespace gleaner
