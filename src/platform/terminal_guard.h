#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <string_view>

namespace gleaner {

// Gives the terminal back on every signal that ends or stops the process, for as long as an
// instance lives: SIGTERM, SIGHUP, SIGQUIT, the limit and timer signals (SIGXCPU, SIGALRM,
// SIGVTALRM, SIGPROF), SIGUSR1, SIGUSR2, the crash signals and Ctrl+Z (SIGTSTP). The handler
// writes what fits of a give-back sequence prepared in advance (output is a non-blocking
// descriptor, so a stalled terminal cannot hold the process), sets the terminal's modes back,
// writes out the watched pending output (see PendingOutput) and lets the signal take its
// default action, so the shell sees how the process ended. On a continue after Ctrl+Z it
// takes the terminal again and notes that the screen needs drawing.
// A signal that was ignored when the instance was made stays ignored. One instance at a time.
class TerminalGuard {
public:
    // keyboard: the terminal whose modes are set (found as given, used as taken);
    // output: where the prepared sequences go, a non-blocking descriptor.
    TerminalGuard(int keyboard, int output, const termios& given, const termios& taken);
    // Gives every signal back the handling it had before.
    ~TerminalGuard();
    TerminalGuard(const TerminalGuard&) = delete;
    TerminalGuard& operator=(const TerminalGuard&) = delete;

    // The bytes a handler writes before the process ends or stops (at most 255 are kept).
    void prepareGiveBack(std::string_view bytes);
    // The bytes a handler writes when the process goes on after a stop (at most 255 are kept).
    void prepareRetake(std::string_view bytes);
    // Whether the process was stopped and continued since the last call.
    static bool takeContinued();
    // Whether the answer to the cursor position question is on its way: a handler then reads
    // it (a short while at most) rather than leave it for the shell to take as typed keys.
    static void noteCursorReportAwaited(bool awaited);
    // A descriptor of the program's own on the terminal that output is, non-blocking, for the
    // prepared bytes: no write then waits on a stalled terminal (Ctrl+S, a stalled link), and
    // the shell's descriptors, which share their mode with it, stay blocking. -1 when none opens.
    static int openOwnOutput(int output);

private:
    static constexpr std::array<int, 15> guardedSignals{SIGTERM, SIGHUP,  SIGQUIT,   SIGTSTP, SIGXCPU,
                                                         SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2,
                                                         SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGABRT};
    std::array<struct sigaction, guardedSignals.size()> previous_{};
    std::array<bool, guardedSignals.size()> installed_{};
};

}  // namespace gleaner
