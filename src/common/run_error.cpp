/*
 * Finds the words for a run error number by walking a small table fixed at compile time.
 */
#include "common/run_error.h"

#include <array>
#include <utility>

namespace gleaner {

std::string_view errorMeaning(std::uint16_t errorNumber) {
    // The size must equal the number of entries: one too few does not compile, one too many adds a
    // pair of number 0 and empty text, so that error 0 would get an empty meaning.
    static constexpr std::array<std::pair<std::uint16_t, std::string_view>, 16> meanings{{
        {errors::invalidArgument, "invalid argument"},
        {errors::overflow, "arithmetic overflow"},
        {errors::internalError, "internal error"},
        {errors::fileNotFound, "file not found"},
        {errors::badFileMode, "bad file mode"},
        {errors::deviceIoError, "device input/output failure"},
        {errors::diskFull, "disk full"},
        {errors::readPastEnd, "read past the end"},
        {errors::badFileName, "bad file name"},
        {errors::tooManyFiles, "too many open files"},
        {errors::deviceUnavailable, "device unavailable"},
        {errors::permissionDenied, "permission denied"},
        {errors::diskNotReady, "disk not ready"},
        {errors::diskMediaError, "disk media error"},
        {errors::accessError, "path or file access error"},
        {errors::pathNotFound, "path not found"},
    }};
    for (const auto& [number, meaning] : meanings) {
        if (number == errorNumber) return meaning;
    }
    // A number outside the table, such as 0, reads like error 51, which keeps the result from
    // being empty.
    return "internal error";
}

}  // namespace gleaner
