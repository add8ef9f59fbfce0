#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/run_state.h"

namespace gleaner {

// The command text as typed on a DOS command line, rebuilt from the words a shell hands over:
// the words joined with single blanks, the second put between double quotes when no word holds
// one and there are at least two, then the leading blanks removed.
std::string buildCommandTail(const std::vector<std::string>& arguments);

// Sets targetSpec (the tail up to its first blank), listMode and wildMode from state.commandTail.
// Never fails.
void readTarget(RunState& state);

// How reading the options ended, when it did not raise an error.
enum class OptionsReading {
    complete,        // every option is set
    tooManySlashes,  // three or more "/": only the phrase was taken
};

// Sets searchPhrase and the options screenOff, toFile, outputPath, pauseMode and textColour from
// state.commandTail. Throws RunError 5 for a phrase without its closing quote and for a "//"
// path that would end before it starts; answers tooManySlashes before looking at any option.
OptionsReading readOptions(RunState& state);

}  // namespace gleaner
