/*
 * Steers a held read through two files in a directory of its own: waitUntilHeld polls for "held",
 * and letGo writes "go". The directory, file name and offset travel in the environment, so the
 * program must be started with what settings, around or exports give.
 */
#include "support/held_read.h"

#include <chrono>
#include <thread>
#include <utility>

#include "support/fault_support.h"

namespace gleaner::testing {

namespace fs = std::filesystem;

HeldRead::HeldRead(std::string name, std::uint64_t offset) : name_(std::move(name)), offset_(offset) {}

HeldRead::~HeldRead() { letGo(); }

std::vector<std::string> HeldRead::settings() const {
    // The sanitizers' runtime then comes second among the libraries.
    return {std::string("LD_PRELOAD=") + GLEANER_HELD_READ, "GLEANER_HELD_READ=" + name_,
            "GLEANER_HELD_READ_AT=" + std::to_string(offset_), "GLEANER_HELD_READ_GATE=" + gate_.path().string(),
            "ASAN_OPTIONS=verify_asan_link_order=0"};
}

std::vector<std::string> HeldRead::around(const std::vector<std::string>& argv) const {
    std::vector<std::string> command{"/usr/bin/env"};
    const std::vector<std::string> named = settings();
    // env takes the NAME=value words that come before the program's name as settings.
    command.insert(command.end(), named.begin(), named.end());
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

std::string HeldRead::exports() const {
    std::string command = "export";
    for (const std::string& setting : settings()) {
        // The split is at the first equals sign, so ASAN_OPTIONS keeps the one inside its value.
        const std::size_t equals = setting.find('=');
        command += " " + setting.substr(0, equals + 1) + shellQuoted(setting.substr(equals + 1));
    }
    return command;
}

bool HeldRead::waitUntilHeld(pid_t pid) const {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(gate_.path() / "held")) {
        // Looks once more, as the file may have appeared since the loop's test.
        if (std::chrono::steady_clock::now() > until || processEnded(pid)) return fs::exists(gate_.path() / "held");
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void HeldRead::letGo() const { gate_.write("go", ""); }

void HeldRead::holdAgain() const {
    fs::remove(gate_.path() / "go");
    // A "held" left from the last run would make waitUntilHeld answer at once.
    fs::remove(gate_.path() / "held");
}

}  // namespace gleaner::testing
