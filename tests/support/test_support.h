#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace gleaner::testing {

// The text's lines, split at line feeds, which they lose; a last line without one counts.
std::vector<std::string> linesOf(const std::string& text);

// text, times times over.
std::string repeated(const std::string& text, int times);

// The rule that opens a file's report: as its bytes (in the report file and on the grid), and
// as plain output shows it (code page 437 glyphs in UTF-8).
inline const std::string ruleBytes(50, '\xC4');
inline const std::string ruleGlyphs = [] {
    std::string glyphs;
    for (int i = 0; i < 50; ++i) glyphs += "\u2500";
    return glyphs;
}();

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes bytes to a file below the directory, creating parent directories.
    std::filesystem::path write(const std::string& relative, const std::string& bytes) const;
    std::filesystem::path makeDirectory(const std::string& relative) const;

private:
    std::filesystem::path path_;
};

std::string readFileBytes(const std::filesystem::path& path);

// The DOS name of a host path on C:, the host root ("/tmp/x" is "C:\\tmp\\x").
std::string dosName(const std::filesystem::path& hostPath);

// Puts the process in a directory for the life of a test, so that C: starts there.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& directory);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path saved_;
};

// Runs a command (found on PATH) with no input and answers what it wrote to standard output.
std::string commandOutput(const std::vector<std::string>& arguments);

// The word in single quotes for a POSIX shell.
std::string shellQuoted(const std::string& word);

// Checks every case at once, each on a thread of its own, for cases that spend their time
// waiting on the program's own timers: each then needs a directory (and window) of its own. A
// failed assertion ends its own case only. The pipes the helpers here open are closed on exec,
// so that a program started on one thread holds none of another's.
template <typename Case, typename Check>
void checkEachAtOnce(const std::vector<Case>& cases, const Check& check) {
    std::vector<std::jthread> threads;
    threads.reserve(cases.size());
    for (const Case& each : cases) {
        threads.emplace_back([&check, &each] {
            try {
                check(each);
            } catch (const std::exception& thrown) {
                ADD_FAILURE() << thrown.what();
            }
        });
    }
}

// check(i) for every i below count, at once as checkEachAtOnce does: for cases that leave
// their results by index.
template <typename Check>
void checkEachIndexAtOnce(std::size_t count, const Check& check) {
    std::vector<std::size_t> indices(count);
    for (std::size_t i = 0; i < count; ++i) indices[i] = i;
    checkEachAtOnce(indices, check);
}

// The least value above failing, within step of it, for which passes holds, where it holds
// from there up and not at failing: a search that tries several values at once, each on a
// thread of its own. Answers passing when no value below it passes; passing itself is not
// tried.
long leastPassing(long failing, long passing, long step, const std::function<bool(long)>& passes);

// What a run of the built program gave.
struct ProgramRun {
    std::string out;
    std::string err;
    int exitStatus = -1;  // the exit code, or 128 + signal number when a signal ended it
};

// Runs the built gleaner with arguments in directory, standard output to a pipe (plain mode),
// no standard input, and the extra environment settings given.
ProgramRun runGleaner(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                      const std::map<std::string, std::string>& environment = {});

// A slow writer: writes bytes into a pipe or FIFO from a thread of its own, chunk bytes at a
// time, each chunk only once the reader has taken everything before it, then closes its end.
// The reader so meets every chunk boundary with nothing to read yet.
class PipeFeeder {
public:
    // Takes over writer, an open write end; chunk is at most the pipe's 64 KiB.
    PipeFeeder(int writer, std::string bytes, std::size_t chunk);
    // Stops feeding, without waiting for a reader that stopped reading, and closes the end.
    ~PipeFeeder();
    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;

private:
    void feed(std::string bytes, std::size_t chunk);

    int writer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace gleaner::testing
