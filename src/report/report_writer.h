#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/run_state.h"
#include "report/page_pause.h"
#include "report/report_channels.h"
#include "report/scan_sink.h"

namespace gleaner {

// Writes each file's report: its header, its match lines and, when nothing matched, the
// not-found line, on the screen unless it is off and into the report file when there is one.
class ReportWriter final : public ScanSink {
public:
    // Reads the phrase and the options from state as each file comes.
    ReportWriter(const RunState& state, ReportChannels& channels, PagePause& pause);

    bool fileStarted(std::string_view name) override;
    bool blockFound(std::string_view text) override;
    void fileEnded(bool found) override;

private:
    // A screen line of the report, followed by the page check; the report file copies it as it is.
    bool screenLine(std::initializer_list<std::string_view> pieces);
    // Ends a screen line of the report whose report-file copy is fileLine, and makes the page
    // check; returns whether a key was waited for.
    bool endScreenLine(std::initializer_list<std::string_view> fileLine);
    void fileLine(std::initializer_list<std::string_view> pieces);

    const RunState& state_;
    ReportChannels& channels_;
    PagePause& pause_;
    std::string headerName_;  // the header's name, kept to spare a copy a file
};

}  // namespace gleaner
