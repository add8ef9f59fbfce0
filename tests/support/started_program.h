#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gleaner::testing {

// A program started with its standard output and error going to files, its pid known.
class StartedProgram {
public:
    struct Options {
        std::optional<uid_t> user;      // run as this user and group (the caller being root)
        std::optional<int> output;      // standard output, instead of program.out
        const char* threads = nullptr;  // GLEANER_THREADS, when set
        std::optional<int> input;       // standard input, instead of /dev/null
    };

    // Runs argv (argv[0] a path) in directory with signals at their defaults and no core
    // dumps; its standard output and error go to program.out and program.err there.
    StartedProgram(const std::vector<std::string>& argv, const std::filesystem::path& directory,
                   const Options& options);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t pid() const { return pid_; }

    bool holdsOpen(const std::filesystem::path& file) const;
    bool waitUntilOpen(const std::filesystem::path& file) const;
    // Polls standard output until it holds text; false when the program ended or a minute
    // passed first.
    bool waitForOutput(const std::string& text);

    void send(int signalNumber) const;

    // The exit status, or 128 + the signal that ended it; a program past the deadline is killed.
    int finish();

    std::string out() const;
    std::string err() const;

private:
    bool ended();

    std::filesystem::path out_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace gleaner::testing
