#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace gleaner::testing {

inline constexpr std::size_t blockBytes = 70;

// A report that was in the report file before the run; no run may lose it.
inline const std::string earlierReport = "AN EARLIER REPORT LINE\r\n";

// Block number n of a file whose every block holds the phrase NEEDLE and no byte 1 to 14.
std::string needleBlock(std::size_t n);

// blocks needle blocks, then zeros up to totalBytes as a hole: read fast, never matching.
void writeLongFile(const std::filesystem::path& path, std::size_t blocks, std::uintmax_t totalBytes = 0);

// The report-file section of a file searched for "needle" whose first blocks matched.
std::string reportSection(const std::string& shownName, std::size_t blocks);

// Every CR is followed by LF, every LF follows a CR, and the text ends with a line end.
::testing::AssertionResult wholeLines(const std::string& text);

// report is the earlier report followed by whole lines from the start of full.
::testing::AssertionResult wholeLinesOf(const std::string& report, const std::string& full);

// Whether process pid is gone, or a zombie that no one has waited for yet.
bool processEnded(pid_t pid);

// Whether process pid has file open now (its name as the kernel shows it).
bool holdsOpen(pid_t pid, const std::filesystem::path& file);

// Waits until process pid holds file open; false when it ended or a minute passed first.
bool waitUntilOpen(pid_t pid, const std::filesystem::path& file);

// Sends signalNumber to one thread of process pid other than its main one (tgkill), one on a
// descriptor table of its own where there is one; false when pid has no other thread.
bool signalWorkerThread(pid_t pid, int signalNumber);

}  // namespace gleaner::testing
