#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/pc_console.h"
#include "platform/dos/dos_services.h"
#include "report/progress_meter.h"
#include "report/report_line_buffer.h"

namespace gleaner {

// The screen channel's cursor and colour.
struct ScreenState {
    int cursorRow = 1;
    int cursorColumn = 1;
    std::uint8_t attribute = 7;
    bool scrollPending = false;
};

// The only way text leaves the program: the 80x25 screen channel and the report file.
class ReportChannels {
public:
    ReportChannels(PcConsole& console, DosServices& dos);
    // The signal handlers forget the ended lines of a report file left open; the waits on
    // streams no longer show progress.
    ~ReportChannels();
    ReportChannels(const ReportChannels&) = delete;
    ReportChannels& operator=(const ReportChannels&) = delete;

    // Starts at the console's cursor in colour 7; a cursor on row 25 makes one line end at once.
    void startScreen();
    void setScreenColour(std::uint8_t foreground);
    // Writes one item at the cursor with the fit and wrap rules.
    // Throws RunInterrupted before writing anything when a break request is pending.
    void screenText(std::string_view text);
    void screenLineEnd();
    // Ends the screen line in hand as screenLineEnd does, for a line of the report whose
    // report-file copy, made of fileLine's items, the report file gets in its turn (fileText,
    // fileLineEnd) when one is open: from before the screen shows the line, a signal that ends
    // the process writes the copy too, and the close writes it however the run ends.
    void screenLineEndShowing(std::initializer_list<std::string_view> fileLine);
    // Moves to column (1..80), with a line end first when the cursor is already past it.
    void screenTab(int column);
    int currentRow() const;
    void clearScreen();
    // Gives the screen back with the cursor at the channel's position; safe to call twice.
    void finishScreen();
    const ScreenState& screenState() const;
    PcConsole& console();

    // With the screen report off: from now on the console's progress line, where there is one,
    // tells of the scan as the scanner notes it and as the bytes of a stream come, drawn at
    // once when a break comes to be pending.
    void startProgress();
    // The scan of a file, named as the run shows it, begins. Here and at each count of bytes
    // the screen's output in hand goes out when it has waited long enough.
    // bytesRead: what was already read of it (a file read ahead), counted in the same showing.
    void progressFile(std::string_view name, std::uint64_t bytesRead = 0);
    // count more bytes of it are scanned.
    void progressBytes(std::uint64_t count);

    // Opens (or creates) the report file for appending, beside any other run appending to it;
    // raises a RunError on refusal.
    void openReportFile(std::string_view path);
    // Adds an item to the report-file line in hand. While lines the screen has shown wait for
    // their turn (screenLineEndShowing), the items are the first one's, which it holds already.
    void fileText(std::string_view text);
    // Ends the line in hand with CR LF. Ended lines are gathered and written with one write
    // when the next would not fit, and at flushReportFile and closeReportFile; a signal that
    // ends the process writes them too. A short write raises error 61: the file then ends with
    // the last whole line that fitted, and the lines that did not are lost, the shown ones too.
    void fileLineEnd();
    // Writes the screen's output in hand and every ended line of the report file now: before a
    // key wait, and before the report file or the file standard output goes to is read.
    void flushOutput();
    // Writes the ended lines, and the lines the screen has shown before their turn, and closes
    // the report file; no effect when none is open. A write that fails, or a close that tells
    // of a lost write, raises its error once the file is closed.
    void closeReportFile();
    bool reportFileOpen() const { return reportFile_.has_value(); }
    // Whether the open file is the report file, whatever name reached it.
    bool isReportFile(FileNumber file);
    // Whether the open file is one the channels write to: the report file, or the file that
    // standard output is redirected to.
    bool writesTo(FileNumber file);
    // The same for a file opened at offsets on another thread; the test outlives the channels.
    std::function<bool(const OffsetFile&)> writtenFileTest();

private:
    // Writes bytes at the cursor, wrapping after column 80; no fit rule, no break test.
    void put(std::string_view text);
    void lineEnd();
    void scroll();
    void moveCursor(int row, int column);
    // Cuts the run of Ctrl-Z bytes that ends the file, its end mark, so that the report
    // continues where the mark began; every write lands at the file's end.
    void cutEndMark(FileNumber file);
    void showProgressWhenDue(ProgressMeter::Clock::time_point now);
    // What a wait on a stream does meanwhile: shows its bytes in hand when due; answers how
    // long it may wait until the next showing.
    ProgressMeter::Clock::duration progressWhileWaiting(std::uint64_t bytesInHand);
    // Writes every ended line to the report file now.
    void flushReportFile();
    // Ends the first line the screen has shown, written at once when it is longer than a chunk.
    void endShownLine();
    // Room for size more bytes of lines, which may move for it.
    void makeRoom(std::size_t size);
    // Tells the signal handlers of the lines as they are now.
    void noteLines();

    PcConsole& console_;
    DosServices& dos_;
    OpenFiles& files_;
    ScreenState screen_;
    bool screenStarted_ = false;
    bool screenGivenBack_ = false;
    ProgressMeter::Clock::time_point runStart_;
    std::optional<ProgressMeter> progress_;
    std::optional<FileNumber> reportFile_;
    std::optional<ReportLineBuffer> reportLines_;
    std::string lineInHand_;
};

}  // namespace gleaner
