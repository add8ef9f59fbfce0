#include "run/run_sequence.h"

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "common/printable_bytes.h"
#include "common/run_error.h"
#include "common/run_interrupted.h"
#include "common/upcase_text.h"
#include "help/usage_screen.h"
#include "report/report_texts.h"
#include "run/command_line.h"

namespace gleaner {

namespace {

constexpr std::uint8_t lightGrey = 7;
constexpr std::string_view noPhraseText = "YOU MUST ENTER A TEXT PHRASE FOR THE PROGRAM TO SEARCH FOR AND/OR";
constexpr std::string_view unquotedPhraseText = "THE PHRASE MUST BE IN QUOTATION MARKS.";
constexpr std::string_view tooManySlashesText = "TOO MANY /'S (TWO MAXIMUM)";
constexpr std::string_view noPhraseLine = "gleaner: no phrase in double quotes";
constexpr std::string_view tooManySlashesLine = "gleaner: too many slashes (two at most)";

// The refusal of a name that is no file to scan, as standard error tells it: the name as typed.
std::string notAFileLine(std::string_view name) {
    std::string line = "gleaner: ";
    appendPrintable(line, name);
    return line.append(" does not exist or is not a file");
}

}  // namespace

RunSequence::RunSequence(PcConsole& console, DosServices& dos, unsigned workers)
    : dos_(dos),
      channels_(console, dos),
      pause_(state_.options, channels_),
      writer_(state_, channels_, pause_),
      workers_(workers),
      scanner_(state_, channels_, pause_, writer_, dos, &workers_),
      expander_(state_, scanner_, dos),
      listRunner_(state_, channels_, pause_, scanner_, expander_, dos),
      trap_(channels_) {}

// The workers are stopped before the end of the run closes what they may still read.
RunOutcome RunSequence::run(CommandText command) {
    state_.command = std::move(command);
    const RunOutcome outcome = ending();
    workers_.stop();
    return endRun(channels_, dos_, outcome);
}

RunOutcome RunSequence::ending() {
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
RunOutcome RunSequence::startAndRead() {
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

RunOutcome RunSequence::untrappedFailure(const RunError& error) {
    if (channels_.screenState().cursorColumn != 1) channels_.screenLineEnd();
    channels_.setScreenColour(lightGrey);
    channels_.screenText("Error " + std::to_string(error.errorNumber));
    channels_.screenLineEnd();
    return {RunEnding::failed, {}, failureLine(error)};
}

// The order of the checks decides which of two problems in one command is reported.
RunOutcome RunSequence::checkAndScan() {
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
        listRunner_.scanList(state_.targetSpec);
    } else if (options.wildMode) {
        expander_.scanPattern(state_.targetSpec);
    } else {
        scanner_.scan(state_.targetSpec, state_.targetSpec);
    }
    return {RunEnding::completed, {}};
}

// One screen line of items, in the colour in effect; messages never go to the report file.
void RunSequence::message(std::initializer_list<std::string_view> items) {
    for (const std::string_view item : items) channels_.screenText(item);
    channels_.screenLineEnd();
}

}  // namespace gleaner
