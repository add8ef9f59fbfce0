// Runs that append to one report file at the same time.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fault_support.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

namespace fs = std::filesystem;
using testing::earlierReport;
using testing::readFileBytes;
using testing::TempDir;
using testing::wholeLines;

// The lines of text, each with its CR LF; text is whole lines.
std::vector<std::string> reportLinesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start) + 2;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::vector<std::string> linesHolding(const std::vector<std::string>& lines, const std::string& tag) {
    std::vector<std::string> held;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(held),
                 [&tag](const std::string& line) { return line.find(tag) != std::string::npos; });
    return held;
}

// Reports of many chunks each, so that the runs write at the same time: each run's lines are
// all kept, whole and in their order, after the earlier report, whose end mark the first run
// to open the file cuts.
TEST(ProgramAppendTest, RunsAppendingAtOnceKeepEveryReportLine) {
    const TempDir dir;
    const std::vector<std::string> runs{"A", "B", "C"};
    constexpr std::size_t blocks = 20000;
    for (const std::string& run : runs) {
        std::string bytes;
        for (std::size_t n = 0; n < blocks; ++n) {
            std::string block = "needle of run " + run + " in block " + std::to_string(n) + " ";
            block.resize(testing::blockBytes, '.');
            bytes += block;
        }
        dir.write("RUN" + run + ".TXT", bytes);
    }
    // Each run's report when it runs alone.
    std::vector<std::string> expected;
    for (const std::string& run : runs) {
        const testing::ProgramRun alone =
            testing::runGleaner({"RUN" + run + ".TXT", "needle", "//ALONE.TXT"}, dir.path());
        ASSERT_EQ(alone.exitStatus, 0) << alone.err;
        expected.push_back(readFileBytes(dir.path() / "ALONE.TXT"));
        fs::remove(dir.path() / "ALONE.TXT");
    }
    dir.write("REPORT.TXT", earlierReport + "\x1A\x1A");

    const std::string script =
        "cd \"$1\" || exit 1\n"
        "for run in A B C; do\n"
        "  (\"$0\" \"RUN$run.TXT \\\"needle\\\" //REPORT.TXT\" >/dev/null 2>&1; echo \"$run $?\") &\n"
        "done\n"
        "wait\n";
    std::vector<std::string> statuses;
    const std::string told = testing::commandOutput({"sh", "-c", script, GLEANER_BINARY, dir.path().string()});
    for (std::size_t start = 0; start < told.size();) {
        const std::size_t end = told.find('\n', start);
        statuses.push_back(told.substr(start, end - start));
        start = end == std::string::npos ? told.size() : end + 1;
    }
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<std::string>{"A 0", "B 0", "C 0"}));

    const std::string report = readFileBytes(dir.path() / "REPORT.TXT");
    ASSERT_TRUE(report.starts_with(earlierReport));
    const std::string added = report.substr(earlierReport.size());
    ASSERT_TRUE(wholeLines(added));
    std::vector<std::string> all;
    const std::vector<std::string> lines = reportLinesOf(added);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("run " + runs[i]);
        const std::vector<std::string> own = reportLinesOf(expected[i]);
        const std::string tag = "of run " + runs[i] + " ";
        EXPECT_EQ(linesHolding(lines, tag), linesHolding(own, tag)) << "every block line, in order";
        all.insert(all.end(), own.begin(), own.end());
    }
    std::vector<std::string> found = lines;
    std::sort(found.begin(), found.end());
    std::sort(all.begin(), all.end());
    EXPECT_TRUE(found == all) << "the runs' lines and nothing else";
}

}  // namespace
}  // namespace gleaner
