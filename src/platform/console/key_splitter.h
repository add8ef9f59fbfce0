#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/screen_grid.h"

namespace gleaner {

// Splits the bytes a terminal sends for its keys into keystrokes, one for each key pressed:
// the escape sequences of the arrow, function and editing keys and a UTF-8 character each
// make one keystroke, and so does an Alt combination (Esc and a printable byte in one read).
// An Esc that arrives alone is a keystroke of its own, whatever follows. A keystroke answers the
// PC's character byte: the byte typed, 27 for Esc, 8 for Backspace, the code page 437 byte
// of a typed character, and 0 for an extended key.
class KeySplitter {
public:
    // Takes bytes read from the terminal; a cursor report awaited is taken out of them here.
    void feed(std::string_view bytes);
    // The next keystroke, when a whole one waits. With settled (no byte followed within the
    // time a terminal takes to send a sequence) an unfinished sequence counts as one keystroke.
    std::optional<std::uint8_t> next(bool settled);
    // Whether bytes wait that may be the start of a longer sequence.
    bool holdsPartial() const { return !partial_.empty(); }
    // The next cursor position report read is taken as the answer, not as keys.
    void awaitCursorReport() { awaitingReport_ = true; }
    bool awaitingCursorReport() const { return awaitingReport_; }
    // The terminal's answer (1-based row and column), once it has come.
    std::optional<CursorPosition> cursorReport() const { return report_; }
    // Discards every whole keystroke waiting; the start of a sequence still arriving is kept.
    void discardKeys() { keys_.clear(); }

private:
    // Takes the keystroke as the awaited cursor report, when it is one.
    bool takeCursorReport(std::string_view keystroke);

    std::string partial_;  // the start of a keystroke whose bytes have not all come
    std::deque<std::uint8_t> keys_;
    bool awaitingReport_ = false;
    std::optional<CursorPosition> report_;
};

}  // namespace gleaner
