#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/run_state.h"
#include "platform/dos/dos_services.h"
#include "report/page_pause.h"
#include "report/report_channels.h"
#include "scan/block_scanner.h"
#include "select/wildcard_expander.h"

namespace gleaner {

// Walks a search list: scans each named file, expands each pattern, reports missing entries.
// The files it names are read ahead by the scanner's workers, each shown in order by the main thread.
class SearchListRunner {
public:
    SearchListRunner(const RunState& state, ReportChannels& channels, PagePause& pause, BlockScanner& scanner,
                     WildcardExpander& expander, DosServices& dos);

    // Walks the list that target, a hyphen and the list's name, names. Returns once the list
    // has no entry left; a failure is raised as a RunError.
    void scanList(std::string_view target);

private:
    // The list's next line that is not empty; nothing once the list has none left, or, ahead of
    // the main thread, none now: lines added later are read when the main thread comes to them.
    std::optional<std::string> nextEntry(FileNumber list, bool listIsWritten, bool ahead);
    // Scans the list's entries through the file walk, which reads the files they name ahead.
    void walkAhead(FileNumber list, bool listIsWritten);
    // Deals with the entry, when the main thread comes to it, if it names no normal file
    // (reported missing) or is a pattern (expanded); false when it names a file, which is then
    // scanned.
    bool takeUnlessPlain(const std::string& entry);
    // The rule line and the not-found line for an entry that names no normal file.
    void reportMissingEntry(std::string_view entry);

    const RunState& state_;
    ReportChannels& channels_;
    PagePause& pause_;
    BlockScanner& scanner_;
    WildcardExpander& expander_;
    DosServices& dos_;
    OpenFiles& files_;
};

}  // namespace gleaner
