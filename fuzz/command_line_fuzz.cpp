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

void checkTail(const std::string& tail) {
    RunState state;
    state.commandTail = tail;
    readTarget(state);
    const std::string_view target = state.targetSpec;
    require(tail.compare(0, target.size(), target) == 0, "the target starts the tail");
    require(!contains(target, " "), "the target holds no blank");
    require(target.size() == tail.size() || tail[target.size()] == ' ', "the target ends at the first blank");
    require(state.options.listMode == (!target.empty() && target.front() == '-'), "list mode is a leading hyphen");
    require(state.options.wildMode == contains(target, "*"), "wild mode is an asterisk in the target");

    if (!contains(tail, "\"")) return;
    const auto slashes = std::count(tail.begin(), tail.end(), '/');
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
        require(state.options.pauseMode == contains(tail, " -p"), "pause mode is \" -p\"");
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
    const std::string tail = buildCommandTail(words);
    fuzz::require(tail.empty() || tail.front() != ' ', "the tail has no leading blank");
    fuzz::checkTail(tail);

    // The raw bytes as a tail, as the rules take one: leading blanks already gone.
    std::string raw(bytes);
    raw.erase(0, std::min(raw.find_first_not_of(' '), raw.size()));
    fuzz::checkTail(raw);
    return 0;
}
