#include "run/program.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console/process_console.h"
#include "platform/dos/dos_services.h"
#include "platform/process/memory_reserve.h"
#include "platform/process/process_end.h"
#include "platform/process/process_start.h"
#include "platform/process/standard_output.h"
#include "platform/process/worker_thread.h"
#include "run/command_line.h"
#include "run/end_run.h"
#include "run/run_sequence.h"
#include "run/thread_setting.h"
#include "run/tool_request.h"

namespace gleaner {

namespace {

constexpr std::string_view strayWordsLine =
    "gleaner: more words than a file and a phrase: quote a pattern ('*.txt') and a phrase of several words "
    "('Hello world')";

}  // namespace

int runProgram(int argc, char** argv) {
    if (!reserveMemoryForTheEnd()) {
        writeStandardError(outOfMemoryLine);
        endProcess(failureStatus);
    }
    // Before anything is shown, a help screen or a version included.
    const std::optional<unsigned> workers =
        workerCountFromSetting(std::getenv("GLEANER_THREADS"), usableProcessorCount());
    if (!workers) {
        writeStandardError(badThreadSettingLine);
        endProcess(failureStatus);
    }
    if (!prepareProcess()) {
        writeStandardError("gleaner: a closed standard file cannot be opened on /dev/null");
        endProcess(failureStatus);
    }
    try {
        const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        const ToolRequest request = toolRequestOf(arguments);
        // Words the shell split or expanded would be read as a phrase and options: nothing is run.
        if (request == ToolRequest::none && hasStrayWords(arguments)) {
            writeStandardError(strayWordsLine);
            endProcess(failureStatus);
        }
        // On this process's console and file system, drive letters as GLEANER_DRIVES sets them.
        const auto runHere = [&workers](CommandText command) {
            const char* driveSetting = std::getenv("GLEANER_DRIVES");
            DosServices dos(DosServices::drivesFromSetting(driveSetting == nullptr ? "" : driveSetting));
            const std::unique_ptr<PcConsole> console = openProcessConsole();
            return RunSequence(*console, dos, *workers).run(std::move(command));
        };
        const RunOutcome outcome =
            request == ToolRequest::none ? runHere(commandOfWords(arguments)) : answerToolRequest(request, runHere);
        if (const std::optional<std::string> line = outcome.standardErrorLine(!screenNeedsStandardError())) {
            writeStandardError(*line);
        }
        if (outcome.ending == RunEnding::interrupted) endProcessInterrupted();
        endProcess(outcome.exitStatus());
    } catch (const std::bad_alloc&) {
        // Before the run began, or in telling how it ended: the screen is not taken or given back.
        writeStandardError(outOfMemoryLine);
        endProcess(failureStatus);
    }
}

}  // namespace gleaner
