#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gleaner {

// The pieces of a file's report lines, on the screen as in the report file.
inline constexpr std::string_view fileLabel = "FILE: ";
inline constexpr std::string_view phraseOpening = "SEARCHING FOR ** ";
inline constexpr std::string_view phraseClosing = " **";
inline constexpr std::string_view matchPrefix = "--  ";
inline constexpr std::string_view notFoundText = " --NOT FOUND";

// Report-file lines of one scanned file, each ended by CR LF, handed to the report's channels
// a few at a time (a header's four lines as one).
class FileReportLines {
public:
    void clear();
    // The rule, "FILE: " and the name (already uppercased), the phrase between stars, a blank line.
    void addHeader(std::string_view upcasedName, std::string_view phrase);
    // A match line, its block's text with bytes 1 to 14 removed.
    void addMatch(std::string_view matchText);
    void addNotFound(std::string_view phrase);

    std::string_view text() const { return text_; }
    // The offset just past each line's CR LF in text().
    std::span<const std::uint32_t> lineEnds() const { return lineEnds_; }

private:
    void endLine();

    std::string text_;
    std::vector<std::uint32_t> lineEnds_;
};

}  // namespace gleaner
