#pragma once

#include <array>
#include <string_view>

namespace gleaner {

// The texts more than one part of the report shows.

// After a name that the command line or a search list gives and that names no file to scan.
inline constexpr std::string_view notAFileText = " DOES NOT EXIST OR IS NOT A FILE";

namespace detail {
inline constexpr std::array<char, 50> ruleBytes = [] {
    std::array<char, 50> bytes{};
    bytes.fill('\xC4');  // the single horizontal line of code page 437
    return bytes;
}();
}  // namespace detail

// The line that opens a file's report, and a search list's missing entry.
inline constexpr std::string_view ruleText(detail::ruleBytes.data(), detail::ruleBytes.size());

}  // namespace gleaner
