#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace gleaner::testing {

// A read that the program under test makes, held by the preloaded library GLEANER_HELD_READ
// (tests/preload/held_read.cpp) until the test lets it go: the program stands still at that
// point, on whichever thread reads there, for as long as the test acts.
class HeldRead {
public:
    // The read that would give the byte at offset of the file named name (the last part of its
    // path), on any thread.
    HeldRead(std::string name, std::uint64_t offset);
    // Lets go of the read, so that nothing waits on it.
    ~HeldRead();
    HeldRead(const HeldRead&) = delete;
    HeldRead& operator=(const HeldRead&) = delete;

    // The environment settings that load the library and name the read, each NAME=value.
    std::vector<std::string> settings() const;
    // argv run with the settings, through env.
    std::vector<std::string> around(const std::vector<std::string>& argv) const;
    // The settings as a shell's export command.
    std::string exports() const;

    // Waits until process pid waits in the read; false when it ended or a minute passed first.
    bool waitUntilHeld(pid_t pid) const;
    // Lets the read go on, and every read after it.
    void letGo() const;
    // Holds the read again, for another run.
    void holdAgain() const;

private:
    std::string name_;
    std::uint64_t offset_;
    TempDir gate_;
};

}  // namespace gleaner::testing
