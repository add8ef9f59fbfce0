#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/console/key_splitter.h"
#include "platform/console/screen_grid.h"

namespace gleaner {

// The keyboard of the process's terminal, read from the terminal itself, so that a redirected
// standard input cannot answer a pause. While it is taken, keys wait unechoed until a pause
// reads them (type-ahead), and Ctrl+C, Ctrl+Z and Ctrl+\ stay signals.
class TerminalKeyboard {
public:
    // The process's terminal; nothing when there is none or its modes cannot be read.
    static std::unique_ptr<TerminalKeyboard> open();
    ~TerminalKeyboard();
    TerminalKeyboard(const TerminalKeyboard&) = delete;
    TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

    // Reads the modes as given and makes the modes to take from them: non-canonical, without echo.
    void readModes();
    // Sets the modes as taken.
    void take();
    // Sets the modes back as given, once a late answer to the cursor question has been read
    // (rather than left for the shell to take as typed keys).
    void giveBack();
    int descriptor() const { return descriptor_; }
    const termios& given() const { return given_; }
    const termios& taken() const { return taken_; }

    // The cursor question has just been sent: the answer is taken out of the keys read from now.
    void expectCursorReport();
    // Waits for the answer at most the time a terminal takes; nothing when none came.
    std::optional<CursorPosition> awaitCursorReport();

    // Waits for one keystroke and answers its PC character byte; nothing once a break request
    // is pending or arrives. whileWaiting runs each time the wait wakes (after a stop and continue).
    std::optional<std::uint8_t> readKey(const std::function<void()>& whileWaiting);
    // Discards every waiting keystroke.
    void drainKeys();

private:
    explicit TerminalKeyboard(int descriptor);
    void readUntil(std::chrono::steady_clock::time_point until);
    // Tells the signal handlers once the awaited answer has been read.
    void noteReportRead();

    int descriptor_;
    termios given_{};
    termios taken_{};
    bool modesTaken_ = false;
    KeySplitter keys_;
    std::chrono::steady_clock::time_point reportAsked_{};
    bool gone_ = false;
};

}  // namespace gleaner
