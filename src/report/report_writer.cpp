/*
 * Turns a scan's calls into lines of text, the screen's first and the report file's after. The end
 * of a screen line also hands the channels the pieces of its report-file copy, so those must match
 * what is later passed to fileLine. Screen lines other than the not-found one are followed by a
 * page check, and the bool results tell the scan whether a key was waited for.
 */
#include "report/report_writer.h"

#include <cstdint>

#include "common/upcase_text.h"
#include "report/report_texts.h"

namespace gleaner {

namespace {

constexpr std::uint8_t ruleColour = 2;
constexpr std::uint8_t headerColour = 9;
constexpr std::uint8_t markerColour = 14;
constexpr std::string_view matchPrefix = "--  ";
constexpr std::string_view notFound = " --NOT FOUND";

}  // namespace

ReportWriter::ReportWriter(const RunState& state, ReportChannels& channels, PagePause& pause)
    : state_(state), channels_(channels), pause_(pause) {}

bool ReportWriter::fileStarted(std::string_view name) {
    const RunOptions& options = state_.options;
    upcaseTextInto(name, headerName_);
    const std::string_view shown = headerName_;
    const std::string_view phrase = state_.searchPhrase;
    // Taken before the first line, so that one comparison at the end covers the page checks of all
    // four header lines: a count going from 3 to 4 in any of them gives true.
    const std::uint64_t waits = pause_.waits();
    if (!options.screenOff) {
        channels_.setScreenColour(ruleColour);
        screenLine({ruleText});
        channels_.setScreenColour(headerColour);
        screenLine({"FILE: ", shown});
        screenLine({"SEARCHING FOR ** ", phrase, " **"});
        channels_.setScreenColour(options.textColour);
        screenLine({" "});
    }
    // The whole header is on the screen before its first line is added here, so the order and
    // pieces must stay those above.
    if (options.toFile) {
        fileLine({ruleText});
        fileLine({"FILE: ", shown});
        fileLine({"SEARCHING FOR ** ", phrase, " **"});
        fileLine({" "});
    }
    return pause_.waits() != waits;
}

bool ReportWriter::blockFound(std::string_view text) {
    bool waited = false;
    if (!state_.options.screenOff) {
        channels_.setScreenColour(markerColour);
        channels_.screenText(matchPrefix);
        channels_.setScreenColour(state_.options.textColour);
        channels_.screenText(text);
        // Both pieces are on the screen already, written apart for the colour change between them;
        // here they only describe the file's copy.
        waited = endScreenLine({matchPrefix, text});
    }
    if (state_.options.toFile) fileLine({matchPrefix, text});
    return waited;
}

// Printed in the colour in force and never followed by a page check.
void ReportWriter::fileEnded(bool found) {
    if (found) return;
    const std::string_view phrase = state_.searchPhrase;
    if (!state_.options.screenOff) {
        channels_.screenText(phrase);
        channels_.screenText(notFound);
        channels_.screenLineEndShowing({phrase, notFound});
    }
    if (state_.options.toFile) fileLine({phrase, notFound});
}

bool ReportWriter::screenLine(std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) channels_.screenText(piece);
    return endScreenLine(pieces);
}

bool ReportWriter::endScreenLine(std::initializer_list<std::string_view> fileLine) {
    channels_.screenLineEndShowing(fileLine);
    return pause_.pageCheck();
}

void ReportWriter::fileLine(std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) channels_.fileText(piece);
    channels_.fileLineEnd();
}

}  // namespace gleaner
