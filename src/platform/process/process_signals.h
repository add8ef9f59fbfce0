#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

#include "platform/process/pending_output.h"
#include "platform/process/shown_output.h"

namespace gleaner {

// The one owner of the process's signals: every handler is installed once, at the start of
// the process, and the state they use is kept here. The consoles and the report file only hand
// over what the handlers need (the terminal and its modes, prepared bytes, the report's lines)
// and take it back. A signal that was ignored at the start stays ignored.
//
// - Ctrl+C (SIGINT) is the break key while it is taken: the handler only sets flags, the
//   first press requests a break, a further press while it is pending requests a stop.
//   Otherwise it ends the process as the signals below do.
// - SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, the limit and timer signals (SIGXCPU, SIGALRM,
//   SIGVTALRM, SIGPROF), SIGUSR1, SIGUSR2 and the crash signals (SIGSEGV, SIGBUS, SIGILL,
//   SIGFPE, SIGABRT): the handler erases a progress line shown, writes the screen's output in
//   hand as far as its output takes it now, gives a terminal handed over back (it writes the
//   prepared give-back bytes on a non-blocking descriptor, so a stalled terminal cannot hold
//   the process, discarding the terminal's queued output where they do not fit, and sets the
//   modes back), writes the report's watched lines, and lets the signal take its default
//   action, so the shell sees how the process ended. A crash signal on another thread than
//   the main one (a worker, whose descriptors need not be the program's) is sent on to the
//   main thread, which gives everything back as for its own; the worker waits for that, and a
//   few seconds at most, and then the signal ends the process there, never returning into
//   the fault.
// - Ctrl+Z (SIGTSTP): the same, and then the process stops; on a continue it takes the
//   terminal again, writes the prepared retake bytes and notes that the screen needs drawing.
// - SIGXFSZ is ignored, so that a write over the file-size limit fails as on a full disk
//   instead of killing the process with the report cut short.
class ProcessSignals {
public:
    // Installs every handler; later calls do nothing.
    static void install();

    // Takes Ctrl+C as the break key, with both requests cleared.
    static void takeBreakKey();
    // Lets Ctrl+C end the process again; the requests stay as they are.
    static void giveBreakKeyBack();
    // Whether the break key has been pressed; acting on it ends the run, so nothing clears it.
    static bool breakRequested();
    // Whether it was pressed again while the break was pending.
    static bool stopRequested();
    // Counts one press of the break key, as the handler does (for a break key read as a byte).
    static void notePress();

    // Hands the terminal to the handlers: keyboard is the terminal whose modes are set (found
    // as given, used as taken), output where the prepared bytes go, a non-blocking descriptor.
    // The prepared bytes start empty.
    static void handTerminal(int keyboard, int output, const termios& given, const termios& taken);
    // The handlers leave the terminal alone from now on.
    static void takeTerminalBack();
    // The bytes a handler writes before the process ends or stops (at most 255 are kept).
    static void prepareGiveBack(std::string_view bytes);
    // The bytes a handler writes when the process goes on after a stop (at most 255 are kept).
    static void prepareRetake(std::string_view bytes);
    // Hands a progress line's terminal to the handlers: output a non-blocking descriptor on it.
    // The erase bytes start empty.
    static void handProgressLine(int output);
    // The handlers leave the progress line alone from now on.
    static void takeProgressLineBack();
    // The bytes a handler writes, before the terminal's give-back, to erase the progress line
    // (at most 255 are kept); empty while the line is not shown.
    static void prepareProgressErase(std::string_view bytes);
    // Whether the process was stopped and continued, with the terminal handed over, since the
    // last call.
    static bool takeContinued();
    // Whether the answer to the cursor position question is on its way: a handler then reads
    // it (a short while at most) rather than leave it for the shell to take as typed keys.
    static void noteCursorReportAwaited(bool awaited);
    // A descriptor of the program's own on the terminal that output is, non-blocking, for the
    // prepared bytes: no write then waits on a stalled terminal (Ctrl+S, a stalled link), and
    // the shell's descriptors, which share their mode with it, stay blocking. -1 when none opens.
    static int openOwnOutput(int output);

    // A reader of standard output that has gone away (as head does) ends the process at once
    // and quietly, also where SIGPIPE came ignored or blocked.
    static void endOnBrokenPipe();

    // The report's lines as the handlers write them.
    static PendingOutput& pendingOutput();
    // The screen's output in hand as the handlers write it, before they give the terminal back.
    static ShownOutput& shownOutput();
    // The signals whose handlers write the report's lines and then may let the process go on
    // or wait: all but the crash signals, which cannot wait.
    static sigset_t lineWritingSignals();

    // Ends the process as signalNumber does at its default action, whatever handling or
    // blocking it had.
    [[noreturn]] static void endAsSignal(int signalNumber);
};

}  // namespace gleaner
