#pragma once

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

// The run-wide state, one per run, passed by reference to whatever reads or changes it.
struct RunState {
    std::string commandTail;   // as typed, leading blanks removed
    std::string targetSpec;    // the first word; later the name of the file being scanned
    std::string searchPhrase;  // already uppercased
    RunOptions options;
    bool foundInFile = false;
};

}  // namespace gleaner
