#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/run_state.h"

namespace gleaner {

// A command text typed as one, leading blanks removed: its first word ends at its first blank.
CommandText typedCommand(std::string tail);

// The command text as typed on a DOS command line, rebuilt from the words a shell hands over:
// the words joined with single blanks, then the leading blanks removed. In the shell form (two
// or more words, none holding a double quote) the second word is put between double quotes as
// the phrase, and the first word is the target whole, blanks included.
CommandText commandOfWords(const std::vector<std::string>& arguments);

// Whether the shell form has words after the phrase that are no options ("-p", "-1" to "-5",
// or a report path starting with "/"): a pattern the shell expanded, or a phrase of several
// words left unquoted.
bool hasStrayWords(const std::vector<std::string>& arguments);

// Sets targetSpec (the first word), listMode and wildMode from state.command. Never fails.
void readTarget(RunState& state);

// How reading the options ended, when it did not raise an error.
enum class OptionsReading {
    complete,        // every option is set
    tooManySlashes,  // three or more "/" after the first word: only the phrase was taken
};

// Sets searchPhrase from the whole command text, and the options screenOff, toFile, outputPath,
// pauseMode and textColour from what follows the first word, whose slashes are path separators.
// Throws RunError 5 for a phrase without its closing quote and for a "//" path that would end
// before it starts; answers tooManySlashes before looking at any option.
OptionsReading readOptions(RunState& state);

}  // namespace gleaner
