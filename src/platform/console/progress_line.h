#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/console/progress_figures.h"

namespace gleaner {

// The text of the progress line, at most columns - 1 characters (the last column is never
// written, so the terminal never wraps): the name as failure lines show names (bytes outside
// 20h..7Eh as \xNN), its start cut away when the name does not fit, then the figures, and with
// a break pending the way to stop now. The figures give way to that notice, and the name to both.
std::string progressText(const ProgressFigures& figures, int columns);

// One line on the last row of the terminal that standard error is, drawn over whatever stands
// there and erased to blanks in the terminal's own colours, the cursor kept where it was.
// Writes go through a non-blocking descriptor of its own: a terminal that takes no output
// (Ctrl+S) skips a drawing rather than hold the run. A signal that ends or stops the process
// erases the line through ProcessSignals.
class ProgressLine {
public:
    // The line on the terminal that errorOutput is; nothing when it is not a terminal.
    static std::unique_ptr<ProgressLine> open(int errorOutput);
    // Erases the line, when shown.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Draws the figures in place of what the line showed; nothing once ended.
    void show(const ProgressFigures& figures);
    // Erases the line before other output reaches the terminal; its text is kept for redraw.
    void hide();
    // Draws the kept text again after that output.
    void redraw();
    // Erases the line for good: the run is over.
    void end();

private:
    explicit ProgressLine(int output);

    // Draws text_ on the terminal's last row.
    void draw();
    // Writes a sequence whole: one the terminal takes no byte of is skipped when skippable,
    // one begun is finished (a second at most), so no sequence is ever left cut.
    bool put(std::string_view bytes, bool skippable);
    int terminalRows() const;
    int terminalColumns() const;

    int output_;
    std::string text_;
    std::string erase_;  // the bytes that erase the row drawn on
    bool shown_ = false;
    bool ended_ = false;
    bool broken_ = false;
};

}  // namespace gleaner
