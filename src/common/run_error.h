#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gleaner {

// The run error numbers, as the error trap and the standard-error line report them.
namespace errors {
inline constexpr std::uint16_t invalidArgument = 5;
inline constexpr std::uint16_t overflow = 6;
inline constexpr std::uint16_t internalError = 51;
inline constexpr std::uint16_t fileNotFound = 53;
inline constexpr std::uint16_t badFileMode = 54;
inline constexpr std::uint16_t deviceIoError = 57;
inline constexpr std::uint16_t diskFull = 61;
inline constexpr std::uint16_t readPastEnd = 62;
inline constexpr std::uint16_t badFileName = 64;
inline constexpr std::uint16_t tooManyFiles = 67;
inline constexpr std::uint16_t deviceUnavailable = 68;
inline constexpr std::uint16_t permissionDenied = 70;
inline constexpr std::uint16_t diskNotReady = 71;
inline constexpr std::uint16_t diskMediaError = 72;
inline constexpr std::uint16_t accessError = 75;
inline constexpr std::uint16_t pathNotFound = 76;
}  // namespace errors

// A failure of the run: thrown where it arises, caught once by the error trap.
struct RunError {
    std::uint16_t errorNumber;
    std::string name;  // the name the failing request was about, when there is one
};

// The meaning of a run error number in lowercase words ("file not found"); never empty.
std::string_view errorMeaning(std::uint16_t errorNumber);

}  // namespace gleaner
