#pragma once

#include <initializer_list>
#include <string_view>

#include "common/run_error.h"
#include "common/run_state.h"
#include "platform/console/pc_console.h"
#include "platform/dos/dos_services.h"
#include "report/page_pause.h"
#include "report/report_channels.h"
#include "report/report_writer.h"
#include "run/end_run.h"
#include "run/error_trap.h"
#include "scan/block_scanner.h"
#include "scan/scan_workers.h"
#include "select/search_list_runner.h"
#include "select/wildcard_expander.h"

namespace gleaner {

// One run of one command, from the start of the screen to the end of the run: the checks in
// their fixed order, the report file, the text colour and the one scanner the command asks for,
// over the run's state, channels, page pause, report writer and workers.
class RunSequence {
public:
    // workers: how many threads read and search files ahead of the main thread; 1 reads
    // everything on the main thread. The console and the file services outlive the run.
    RunSequence(PcConsole& console, DosServices& dos, unsigned workers = 1);

    // Runs the command, once, and answers how it ended; the workers are stopped, the console is
    // given back, every file closed, and the process left alone.
    RunOutcome run(CommandText command);

    // The run's parts, wired as run wires them, for a test that drives one of them.
    RunState& state() { return state_; }
    ReportChannels& channels() { return channels_; }
    PagePause& pause() { return pause_; }
    BlockScanner& scanner() { return scanner_; }
    WildcardExpander& expander() { return expander_; }
    SearchListRunner& listRunner() { return listRunner_; }

private:
    RunOutcome ending();
    RunOutcome startAndRead();
    RunOutcome untrappedFailure(const RunError& error);
    RunOutcome checkAndScan();
    void message(std::initializer_list<std::string_view> items);

    DosServices& dos_;
    RunState state_;
    ReportChannels channels_;
    PagePause pause_;
    ReportWriter writer_;
    ScanWorkers workers_;
    BlockScanner scanner_;
    WildcardExpander expander_;
    SearchListRunner listRunner_;
    ErrorTrap trap_;
};

}  // namespace gleaner
