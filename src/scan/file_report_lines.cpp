/*
 * Gathers report lines in one growing string, with an offset marking each line's end.
 */
#include "scan/file_report_lines.h"

#include "report/report_texts.h"

namespace gleaner {

void FileReportLines::clear() {
    text_.clear();
    lineEnds_.clear();
}

void FileReportLines::addHeader(std::string_view upcasedName, std::string_view phrase) {
    text_.append(ruleText);
    endLine();
    text_.append(fileLabel).append(upcasedName);
    endLine();
    text_.append(phraseOpening).append(phrase).append(phraseClosing);
    endLine();
    // The blank line holds one space, so it is three bytes with its CR LF.
    text_.append(" ");
    endLine();
}

void FileReportLines::addMatch(std::string_view matchText) {
    text_.append(matchPrefix).append(matchText);
    endLine();
}

void FileReportLines::addNotFound(std::string_view phrase) {
    text_.append(phrase).append(notFoundText);
    endLine();
}

void FileReportLines::endLine() {
    text_.append("\r\n");
    // Taken after the CR LF is appended: a first line "AB" ends at 4.
    lineEnds_.push_back(static_cast<std::uint32_t>(text_.size()));
}

}  // namespace gleaner
