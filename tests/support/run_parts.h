#pragma once

#include "common/run_state.h"
#include "platform/console/pc_console.h"
#include "platform/dos/dos_services.h"
#include "report/page_pause.h"
#include "report/report_channels.h"
#include "report/report_writer.h"
#include "scan/block_scanner.h"
#include "select/search_list_runner.h"
#include "select/wildcard_expander.h"

namespace gleaner::testing {

// The parts of one run, wired as the main line wires them, over a console and file services
// of the test's own, which must outlive them.
struct RunParts {
    RunParts(PcConsole& console, DosServices& dos)
        : channels(console, dos),
          pause(state.options, channels),
          writer(state, channels, pause),
          scanner(state, channels, pause, writer, dos),
          expander(state, scanner, dos),
          runner(state, channels, pause, scanner, expander, dos) {}

    RunState state;
    ReportChannels channels;
    PagePause pause;
    ReportWriter writer;
    BlockScanner scanner;
    WildcardExpander expander;
    SearchListRunner runner;
};

}  // namespace gleaner::testing
