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

// Two or more words, none holding a double quote: a shell took the phrase's quotes away.
bool isShellForm(const std::vector<std::string>& arguments) {
    return arguments.size() >= 2 && std::none_of(arguments.begin(), arguments.end(),
                                                 [](const std::string& word) { return contains(word, "\""); });
}

// A word the command text reads as an option when it stands on its own after the phrase.
bool isOptionWord(std::string_view word) {
    if (!word.empty() && word.front() == slash) return true;
    if (word == pauseOption.substr(1)) return true;
    return std::any_of(colourOptions.begin(), colourOptions.end(),
                       [word](const auto& option) { return word == option.first.substr(1); });
}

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

CommandText typedCommand(std::string tail) {
    const std::size_t targetLength = std::min(tail.find(blank), tail.size());
    return {std::move(tail), targetLength};
}

CommandText commandOfWords(const std::vector<std::string>& arguments) {
    const bool shellForm = isShellForm(arguments);
    std::string tail;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) tail += blank;
        const bool quoted = shellForm && i == 1;
        if (quoted) tail += quote;
        tail += arguments[i];
        if (quoted) tail += quote;
    }
    const std::size_t leadingBlanks = std::min(tail.find_first_not_of(blank), tail.size());
    tail.erase(0, leadingBlanks);
    if (!shellForm) return typedCommand(std::move(tail));
    // The shell has already told the words apart: a blank inside the first one is the name's own.
    const std::size_t firstWord = arguments.front().size();
    return {std::move(tail), firstWord > leadingBlanks ? firstWord - leadingBlanks : 0};
}

bool hasStrayWords(const std::vector<std::string>& arguments) {
    if (!isShellForm(arguments)) return false;
    return std::any_of(arguments.begin() + 2, arguments.end(),
                       [](const std::string& word) { return !isOptionWord(word); });
}

void readTarget(RunState& state) {
    const CommandText& command = state.command;
    state.targetSpec = command.tail.substr(0, command.targetLength);
    state.options.listMode = !state.targetSpec.empty() && state.targetSpec.front() == '-';
    state.options.wildMode = contains(state.targetSpec, "*");
}

OptionsReading readOptions(RunState& state) {
    const std::string_view command = state.command.tail;
    RunOptions& options = state.options;

    const std::size_t opening = command.find(quote);
    const std::size_t closing = opening == std::string_view::npos ? opening : command.find(quote, opening + 1);
    if (closing == std::string_view::npos) throw RunError{errors::invalidArgument, {}};
    state.searchPhrase = upcaseText(command.substr(opening + 1, closing - opening - 1));

    // The first word's slashes separate its path; every one after it counts, wherever it stands:
    // in the phrase, in the report path, between options.
    const std::string_view afterTarget = command.substr(std::min(state.command.targetLength, command.size()));
    const std::size_t slashAt = afterTarget.find(slash);
    const auto slashes = std::count(afterTarget.begin(), afterTarget.end(), slash);
    if (slashes > 2) return OptionsReading::tooManySlashes;
    const std::size_t pathSkip = slashes == 2 ? 1 : 0;
    options.screenOff = slashes == 2;

    options.pauseMode = contains(afterTarget, pauseOption);

    if (slashAt != std::string_view::npos) {
        options.outputPath = reportPath(afterTarget, slashAt, pathSkip);
        // An empty path still asks for a report file: its open refuses it.
        options.toFile = true;
    }

    options.textColour = colourOf(afterTarget);
    return OptionsReading::complete;
}

}  // namespace gleaner
