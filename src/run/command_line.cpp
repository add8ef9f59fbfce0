#include "run/command_line.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "common/run_error.h"
#include "common/upcase_text.h"

namespace gleaner {

namespace {

constexpr char blank = ' ';
constexpr char quote = '"';
constexpr char slash = '/';
constexpr std::string_view pauseOption = " -p";

// Tested in this order; the first that the command text holds decides the colour.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 5> colourOptions{{
    {" -1", 7},
    {" -2", 2},
    {" -3", 9},
    {" -4", 12},
    {" -5", 3},
}};
constexpr std::uint8_t defaultColour = 7;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::uint8_t colourOf(std::string_view tail) {
    for (const auto& [option, colour] : colourOptions) {
        if (contains(tail, option)) return colour;
    }
    return defaultColour;
}

// The report path after the first "/"; with exactly two "/" it starts one character later.
std::string reportPath(std::string_view tail, std::size_t slashAt, std::size_t pathSkip) {
    const std::size_t start = std::min(slashAt + 1 + pathSkip, tail.size());
    const std::size_t end = tail.find(blank, slashAt + 1);
    if (end == std::string_view::npos) return std::string(tail.substr(start));
    if (end < start) throw RunError{errors::invalidArgument, {}};
    return std::string(tail.substr(start, end - start));
}

}  // namespace

std::string buildCommandTail(const std::vector<std::string>& arguments) {
    // A shell has taken the quotes away when no word holds one: the phrase was the second word.
    const bool quotesKept =
        std::any_of(arguments.begin(), arguments.end(), [](const std::string& word) { return contains(word, "\""); });
    std::string tail;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) tail += blank;
        const bool quoted = !quotesKept && i == 1;
        if (quoted) tail += quote;
        tail += arguments[i];
        if (quoted) tail += quote;
    }
    tail.erase(0, std::min(tail.find_first_not_of(blank), tail.size()));
    return tail;
}

void readTarget(RunState& state) {
    const std::string_view tail = state.commandTail;
    state.targetSpec = std::string(tail.substr(0, tail.find(blank)));
    state.options.listMode = !state.targetSpec.empty() && state.targetSpec.front() == '-';
    state.options.wildMode = contains(state.targetSpec, "*");
}

OptionsReading readOptions(RunState& state) {
    const std::string_view tail = state.commandTail;
    RunOptions& options = state.options;

    const std::size_t opening = tail.find(quote);
    const std::size_t closing = opening == std::string_view::npos ? opening : tail.find(quote, opening + 1);
    if (closing == std::string_view::npos) throw RunError{errors::invalidArgument, {}};
    state.searchPhrase = upcaseText(tail.substr(opening + 1, closing - opening - 1));

    // Slashes count wherever they stand: in the target, in the phrase, in the path.
    const std::size_t slashAt = tail.find(slash);
    const auto slashes = std::count(tail.begin(), tail.end(), slash);
    if (slashes > 2) return OptionsReading::tooManySlashes;
    const std::size_t pathSkip = slashes == 2 ? 1 : 0;
    options.screenOff = slashes == 2;

    options.pauseMode = contains(tail, pauseOption);

    if (slashAt != std::string_view::npos) {
        options.outputPath = reportPath(tail, slashAt, pathSkip);
        // An empty path still asks for a report file: its open refuses it.
        options.toFile = true;
    }

    options.textColour = colourOf(tail);
    return OptionsReading::complete;
}

}  // namespace gleaner
