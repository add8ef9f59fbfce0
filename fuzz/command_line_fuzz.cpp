// The command line from any bytes: words for the tail, and the bytes taken as a tail themselves.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_error.h"
#include "common/run_state.h"
#include "fuzz_check.h"
#include "run/command_line.h"

namespace gleaner::fuzz {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// typedAsOne: the whole command was one text, so its first word ends at its first blank.
void checkCommand(const CommandText& command, bool typedAsOne) {
    const std::string& tail = command.tail;
    RunState state;
    state.command = command;
    readTarget(state);
    const std::string_view target = state.targetSpec;
    require(tail.compare(0, target.size(), target) == 0, "the target starts the tail");
    if (typedAsOne) {
        require(!contains(target, " "), "a typed target holds no blank");
        require(target.size() == tail.size() || tail[target.size()] == ' ', "a typed target ends at a blank");
    } else {
        // A shell's first word of blanks alone is an empty name.
        require(target.empty() || tail[target.size()] == ' ', "a shell's first word ends before its blank");
    }
    require(state.options.listMode == (!target.empty() && target.front() == '-'), "list mode is a leading hyphen");
    require(state.options.wildMode == contains(target, "*"), "wild mode is an asterisk in the target");

    if (!contains(tail, "\"")) return;
    // The target's own slashes are its path's.
    const auto slashes = std::count(tail.begin() + static_cast<std::ptrdiff_t>(target.size()), tail.end(), '/');
    try {
        const OptionsReading reading = readOptions(state);
        require(state.searchPhrase.size() + 2 <= tail.size(), "the phrase lies inside the tail");
        if (reading == OptionsReading::tooManySlashes) {
            require(slashes > 2, "too many slashes means three or more");
            return;
        }
        require(slashes <= 2, "three or more slashes are refused");
        const std::uint8_t colour = state.options.textColour;
        require(colour == 7 || colour == 2 || colour == 9 || colour == 12 || colour == 3, "a colour of the table");
        require(state.options.toFile == (slashes > 0), "a slash asks for a report file");
        require(state.options.screenOff == (slashes == 2), "two slashes switch the screen off");
        require(contains(tail, state.options.outputPath), "the report path is taken from the tail");
        require(!contains(state.options.outputPath, " "), "the report path ends at a blank");
        require(state.options.pauseMode == contains(tail.substr(target.size()), " -p"),
                "pause mode is \" -p\" after the target");
    } catch (const RunError& error) {
        require(error.errorNumber == errors::invalidArgument, "the options raise only error 5");
    }
}

}  // namespace
}  // namespace gleaner::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace gleaner;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // NUL bytes part the words, as the shell's argument vector would.
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= bytes.size() && !bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
        words.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    const CommandText command = commandOfWords(words);
    fuzz::require(command.tail.empty() || command.tail.front() != ' ', "the tail has no leading blank");
    const bool shellForm = words.size() >= 2 && std::none_of(words.begin(), words.end(), [](const std::string& word) {
                               return word.find('"') != std::string::npos;
                           });
    fuzz::checkCommand(command, !shellForm);
    // Stray words are only ever those of a command whose quotes the shell took.
    if (hasStrayWords(words)) fuzz::require(shellForm && words.size() > 2, "stray words follow a file and a phrase");

    // The raw bytes as a tail, as the rules take one: leading blanks already gone.
    std::string raw(bytes);
    raw.erase(0, std::min(raw.find_first_not_of(' '), raw.size()));
    fuzz::checkCommand(typedCommand(raw), true);
    return 0;
}
