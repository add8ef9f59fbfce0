#include "run/run_sequence.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/printable_bytes.h"
#include "common/run_error.h"
#include "common/run_interrupted.h"
#include "common/run_state.h"
#include "common/upcase_text.h"
#include "help/usage_screen.h"
#include "platform/console/process_console.h"
#include "platform/process/memory_reserve.h"
#include "platform/process/process_end.h"
#include "platform/process/process_start.h"
#include "platform/process/standard_output.h"
#include "platform/process/worker_thread.h"
#include "report/page_pause.h"
#include "report/report_channels.h"
#include "report/report_texts.h"
#include "report/report_writer.h"
#include "run/command_line.h"
#include "run/error_trap.h"
#include "run/thread_setting.h"
#include "run/tool_request.h"
#include "scan/block_scanner.h"
#include "scan/scan_workers.h"
#include "select/search_list_runner.h"
#include "select/wildcard_expander.h"

namespace gleaner {

namespace {

constexpr std::uint8_t lightGrey = 7;
constexpr std::string_view noPhraseText = "YOU MUST ENTER A TEXT PHRASE FOR THE PROGRAM TO SEARCH FOR AND/OR";
constexpr std::string_view unquotedPhraseText = "THE PHRASE MUST BE IN QUOTATION MARKS.";
constexpr std::string_view tooManySlashesText = "TOO MANY /'S (TWO MAXIMUM)";
constexpr std::string_view noPhraseLine = "gleaner: no phrase in double quotes";
constexpr std::string_view tooManySlashesLine = "gleaner: too many slashes (two at most)";
constexpr std::string_view strayWordsLine =
    "gleaner: more words than a file and a phrase: quote a pattern ('*.txt') and a phrase of several words "
    "('Hello world')";

// The refusal of a name that is no file to scan, as standard error tells it: the name as typed.
std::string notAFileLine(std::string_view name) {
    std::string line = "gleaner: ";
    appendPrintable(line, name);
    return line.append(" does not exist or is not a file");
}

// Everything one run holds, from the start of the screen to the end of the run.
class OneRun {
public:
    OneRun(PcConsole& console, DosServices& dos, unsigned workers, CommandText command)
        : dos_(dos),
          channels_(console, dos),
          pause_(state_.options, channels_),
          writer_(state_, channels_, pause_),
          workers_(workers),
          scanner_(state_, channels_, pause_, writer_, dos, &workers_),
          expander_(state_, scanner_, dos),
          lister_(state_, channels_, pause_, scanner_, expander_, dos),
          trap_(channels_) {
        state_.command = std::move(command);
    }

    // The workers are stopped before the end of the run closes what they may still read.
    RunOutcome run() {
        const RunOutcome outcome = ending();
        workers_.stop();
        return endRun(channels_, dos_, outcome);
    }

private:
    RunOutcome ending() {
        try {
            return startAndRead();
        } catch (const RunInterrupted&) {
            return {RunEnding::interrupted, {}};
        } catch (const RunError& error) {
            // Standard output refused the screen before the trap was installed, or refused the
            // trap's own message.
            return {RunEnding::failed, error};
        } catch (const std::bad_alloc&) {
            // The name fits the string's own room: nothing more is asked of the memory.
            return {RunEnding::failed, RunError{errors::internalError, std::string(outOfMemoryName)}};
        } catch (const std::exception& failure) {
            // Not a failure of the run's own kinds; still ended in order, so the screen comes back.
            return {RunEnding::failed, RunError{errors::internalError, failure.what()}};
        }
    }

    // Up to the trap: only the current-directory query can fail, and it is not trapped.
    RunOutcome startAndRead() {
        channels_.startScreen();
        if (state_.command.tail.empty()) {
            UsageScreen(channels_).showUsage();
            return {RunEnding::completed, {}};
        }
        try {
            dos_.markStartDirectory();
        } catch (const RunError& error) {
            return untrappedFailure(error);
        }
        readTarget(state_);
        try {
            return checkAndScan();
        } catch (const RunError& error) {
            return trap_.handle(error);
        }
    }

    RunOutcome untrappedFailure(const RunError& error) {
        if (channels_.screenState().cursorColumn != 1) channels_.screenLineEnd();
        channels_.setScreenColour(lightGrey);
        channels_.screenText("Error " + std::to_string(error.errorNumber));
        channels_.screenLineEnd();
        return {RunEnding::failed, {}, failureLine(error)};
    }

    // The order of the checks decides which of two problems in one command is reported.
    RunOutcome checkAndScan() {
        const RunOptions& options = state_.options;
        if (!options.listMode && dos_.findFirst(state_.targetSpec, SearchAttributes::normalAndHidden).empty()) {
            message({upcaseText(state_.targetSpec), notAFileText});
            return {RunEnding::refused, {}, notAFileLine(state_.targetSpec)};
        }
        if (state_.command.tail.find('"') == std::string::npos) {
            message({noPhraseText});
            message({unquotedPhraseText});
            return {RunEnding::refused, {}, std::string(noPhraseLine)};
        }
        if (readOptions(state_) == OptionsReading::tooManySlashes) {
            message({tooManySlashesText});
            return {RunEnding::refused, {}, std::string(tooManySlashesLine)};
        }
        // Opened before the colour is set: a message for a failed open shows in the start colour.
        if (options.toFile) channels_.openReportFile(options.outputPath);
        channels_.setScreenColour(options.textColour);
        // A long run with the screen off would show nothing for its whole length.
        if (options.screenOff) channels_.startProgress();

        // A hyphen name that also holds an asterisk is a search list, never a pattern.
        if (options.listMode) {
            lister_.scanList(state_.targetSpec);
        } else if (options.wildMode) {
            expander_.scanPattern(state_.targetSpec);
        } else {
            scanner_.scan(state_.targetSpec, state_.targetSpec);
        }
        return {RunEnding::completed, {}};
    }

    // One screen line of items, in the colour in effect; messages never go to the report file.
    void message(std::initializer_list<std::string_view> items) {
        for (const std::string_view item : items) channels_.screenText(item);
        channels_.screenLineEnd();
    }

    DosServices& dos_;
    RunState state_;
    ReportChannels channels_;
    PagePause pause_;
    ReportWriter writer_;
    ScanWorkers workers_;
    BlockScanner scanner_;
    WildcardExpander expander_;
    SearchListRunner lister_;
    ErrorTrap trap_;
};

RunOutcome runOnThisProcess(CommandText command, unsigned workerCount) {
    const char* driveSetting = std::getenv("GLEANER_DRIVES");
    DosServices dos(DosServices::drivesFromSetting(driveSetting == nullptr ? "" : driveSetting));
    const std::unique_ptr<PcConsole> console = openProcessConsole();
    return RunSequence(*console, dos, workerCount).run(std::move(command));
}

}  // namespace

RunSequence::RunSequence(PcConsole& console, DosServices& dos, unsigned workers)
    : console_(console), dos_(dos), workers_(workers) {}

RunOutcome RunSequence::run(CommandText command) { return OneRun(console_, dos_, workers_, std::move(command)).run(); }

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
        const auto runHere = [&workers](CommandText command) { return runOnThisProcess(std::move(command), *workers); };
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
