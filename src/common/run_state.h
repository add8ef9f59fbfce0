#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gleaner {

// The options the command line sets; filled once, read by every later stage.
struct RunOptions {
    bool listMode = false;
    bool wildMode = false;
    bool screenOff = false;
    bool toFile = false;
    bool pauseMode = false;
    std::string outputPath;
    std::uint8_t textColour = 7;
};

// A command as typed on a DOS command line, and where its first word, the target, ends.
struct CommandText {
    std::string tail;              // leading blanks removed
    std::size_t targetLength = 0;  // the first word: up to the first blank, or a shell's first word whole
};

// The run-wide state, one per run, passed by reference to whatever reads or changes it.
struct RunState {
    CommandText command;
    std::string targetSpec;    // the first word
    std::string searchPhrase;  // already uppercased
    RunOptions options;
};

}  // namespace gleaner
