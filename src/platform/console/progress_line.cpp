#include "platform/console/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

#include "common/printable_bytes.h"
#include "platform/console/output_room.h"
#include "platform/process/process_signals.h"
#include "platform/process/write_all.h"

namespace gleaner {

namespace {

// How long a drawing or an erase begun waits for a terminal that stopped taking output.
constexpr auto finishWait = std::chrono::seconds(1);
constexpr std::string_view cutMark = "...";
constexpr std::string_view gap = "  ";
constexpr std::string_view stopNotice = "Ctrl+C again to stop now";
// A name given less room than this is left out: the figures alone are shown.
constexpr std::size_t leastNameRoom = 8;
constexpr int defaultRows = 24;
constexpr int defaultColumns = 80;

// 999 B, 1.5 KiB, 12.0 MiB ...
std::string sizeText(std::uint64_t bytes) {
    static constexpr std::array<const char*, 6> units{"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    auto value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f %s", value, units[unit]);
    return text.data();
}

std::string figuresText(const ProgressFigures& figures) {
    return sizeText(figures.bytesDone) + ", " + std::to_string(figures.filesDone) +
           (figures.filesDone == 1 ? " file" : " files") + " done, " + sizeText(figures.bytesPerSecond) + "/s";
}

// The end of the name that fits room, printable, behind the cut mark when its start is cut away.
std::string nameText(std::string_view name, std::size_t room) {
    std::size_t length = 0;
    for (const char byte : name) length += printableLength(byte);
    std::string text;
    if (length <= room) {
        appendPrintable(text, name);
        return text;
    }
    std::size_t start = name.size();
    std::size_t kept = 0;
    while (start > 0 && kept + printableLength(name[start - 1]) + cutMark.size() <= room) {
        kept += printableLength(name[--start]);
    }
    text = cutMark;
    appendPrintable(text, name.substr(start));
    return text;
}

std::string rowMove(int row) { return "\x1b[" + std::to_string(row) + ";1H"; }

}  // namespace

std::string progressText(const ProgressFigures& figures, int columns) {
    std::size_t width = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    std::string text = figuresText(figures);
    std::string notice;
    if (figures.breakPending) {
        if (text.size() + gap.size() + stopNotice.size() > width) return std::string(stopNotice.substr(0, width));
        notice.append(gap).append(stopNotice);
        width -= notice.size();
    }
    if (text.size() + gap.size() + leastNameRoom > width) {
        text.resize(std::min(text.size(), width));
    } else if (!figures.name.empty()) {
        text = nameText(figures.name, width - text.size() - gap.size()).append(gap).append(text);
    }
    return text + notice;
}

std::unique_ptr<ProgressLine> ProgressLine::open(int errorOutput) {
    if (isatty(errorOutput) != 1) return nullptr;
    const int output = ProcessSignals::openOwnOutput(errorOutput);
    if (output < 0) return nullptr;
    return std::unique_ptr<ProgressLine>(new ProgressLine(output));
}

ProgressLine::ProgressLine(int output) : output_(output) { ProcessSignals::handProgressLine(output_); }

ProgressLine::~ProgressLine() {
    end();
    ProcessSignals::takeProgressLineBack();
    ::close(output_);
}

void ProgressLine::show(const ProgressFigures& figures) {
    if (ended_) return;
    text_ = progressText(figures, terminalColumns());
    draw();
}

void ProgressLine::hide() {
    if (!shown_) return;
    shown_ = false;
    put(erase_, false);
    ProcessSignals::prepareProgressErase({});
}

void ProgressLine::redraw() {
    if (!ended_ && !text_.empty()) draw();
}

void ProgressLine::end() {
    hide();
    ended_ = true;
}

void ProgressLine::draw() {
    // The cursor is saved and restored around the row, and the colours reset on it, so the
    // output around the line goes on as if the line were not there.
    const std::string move =
        "\x1b"
        "7" +
        rowMove(terminalRows()) + "\x1b[m";
    const std::string restore =
        "\x1b[K\x1b"
        "8";
    const std::string previousErase = std::exchange(erase_, move + restore);
    // Prepared before the drawing starts: a signal in the middle of it still erases the row.
    ProcessSignals::prepareProgressErase(erase_);
    if (put(move + text_ + restore, true)) {
        shown_ = true;
    } else if (shown_) {
        // Skipped: the line drawn before still stands where it stood.
        erase_ = previousErase;
        ProcessSignals::prepareProgressErase(erase_);
    } else {
        ProcessSignals::prepareProgressErase({});
    }
}

bool ProgressLine::put(std::string_view bytes, bool skippable) {
    if (broken_) return false;
    const auto until = std::chrono::steady_clock::now() + finishWait;
    bool begun = false;
    while (!bytes.empty()) {
        const WriteOutcome outcome = writeAll(output_, bytes);
        bytes.remove_prefix(outcome.written);
        begun = begun || outcome.written > 0;
        if (bytes.empty()) break;
        if (outcome.error != EAGAIN && outcome.error != EWOULDBLOCK) {
            broken_ = true;
            return false;
        }
        if (skippable && !begun) return false;
        if (awaitOutputRoom(output_, until, ProcessSignals::breakRequested) != OutputRoom::ready) {
            // Whatever the terminal shows now, nothing more is written to it.
            broken_ = true;
            return false;
        }
    }
    return true;
}

int ProgressLine::terminalRows() const {
    winsize size{};
    if (ioctl(output_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return defaultRows;
    return size.ws_row;
}

int ProgressLine::terminalColumns() const {
    winsize size{};
    if (ioctl(output_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return defaultColumns;
    return size.ws_col;
}

}  // namespace gleaner
