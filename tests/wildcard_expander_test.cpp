#include "select/wildcard_expander.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "common/run_interrupted.h"
#include "common/upcase_text.h"
#include "report/page_pause.h"
#include "report/report_channels.h"
#include "run/run_sequence.h"
#include "support/memory_console.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

using testing::dosName;
using testing::WorkingDirectory;

// Current directory: work; D: is other. Every file's report goes to a report file in out,
// whose FILE: and match lines the tests compare.
class WildcardExpanderTest : public ::testing::Test {
protected:
    WildcardExpanderTest() {
        state.searchPhrase = "NEEDLE";
        state.options.wildMode = true;
        state.options.screenOff = true;
        state.options.toFile = true;
        dos.markStartDirectory();
        channels.startScreen();
        channels.openReportFile(dosName(out.path() / "REPORT.TXT"));
    }

    // Runs the expansion of pattern; answers how it ended.
    std::string expand(const std::string& pattern) {
        try {
            expander.scanPattern(pattern);
            return "completed";
        } catch (const RunInterrupted&) {
            return "interrupted";
        } catch (const RunError& error) {
            return "error " + std::to_string(error.errorNumber);
        }
    }

    // The FILE:, match and not-found lines reported since the last call.
    std::vector<std::string> reported() {
        channels.flushOutput();
        const std::string bytes = testing::readFileBytes(out.path() / "REPORT.TXT");
        std::vector<std::string> lines;
        for (std::size_t start = seen_; start < bytes.size();) {
            const auto end = bytes.find("\r\n", start);
            const std::string line = bytes.substr(start, end - start);
            if (line.starts_with("FILE: ") || line.starts_with("--  ") || line.ends_with("--NOT FOUND")) {
                lines.push_back(line);
            }
            start = end == std::string::npos ? bytes.size() : end + 2;
        }
        seen_ = bytes.size();
        return lines;
    }

    testing::TempDir work;
    testing::TempDir other;
    testing::TempDir out;
    WorkingDirectory cwd{work.path()};
    DosServices dos{{{'D', other.path().string()}}};
    MemoryConsole console{{1, 1}};
    RunSequence sequence{console, dos};
    RunState& state = sequence.state();
    ReportChannels& channels = sequence.channels();
    WildcardExpander& expander = sequence.expander();

private:
    std::size_t seen_ = 0;
};

TEST_F(WildcardExpanderTest, ScansTheFilesFoundUnderTheirDisplayNames) {
    work.write("B.TXT", "needle b");
    work.write("a.txt", "needle a");
    work.write("C.TXT", "plain c");
    work.write("D.DOC", "needle d");
    work.write("X.TXT", "decoy x");
    work.write("SUB/X.TXT", "needle sub x");
    work.write("SUB/Y.TXT", "needle sub y");
    other.write("B.TXT", "needle on d root");
    other.write("DIR/A.TXT", "needle on d dir");
    const std::string sub = dosName(work.path() / "SUB");

    struct Case {
        std::string pattern;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        // No colon: the current directory, a backslash before each name; a file with no match
        // after one with a match still gets its not-found line.
        {"*.TXT",
         {"FILE: \\A.TXT", "--  needle a", "FILE: \\B.TXT", "--  needle b", "FILE: \\C.TXT", "NEEDLE --NOT FOUND",
          "FILE: \\X.TXT", "NEEDLE --NOT FOUND"}},
        // A directory part without a colon: the files of SUB, not their namesakes here.
        {"SUB\\*.TXT", {"FILE: \\X.TXT", "--  needle sub x", "FILE: \\Y.TXT", "--  needle sub y"}},
        // A colon: the header shows the pattern's directory.
        {sub + "\\*.TXT",
         {"FILE: " + upcaseText(sub) + "\\X.TXT", "--  needle sub x", "FILE: " + upcaseText(sub) + "\\Y.TXT",
          "--  needle sub y"}},
        // Another drive: its files are scanned, though C: is current and holds none of them.
        {"D:\\DIR\\*.TXT", {"FILE: D:\\DIR\\A.TXT", "--  needle on d dir"}},
        {"D:\\*.TXT", {"FILE: \\\\B.TXT", "--  needle on d root"}},
    };
    const std::string start = dos.currentDirectory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(expand(c.pattern), "completed");
        EXPECT_EQ(reported(), c.lines);
        EXPECT_EQ(dos.currentDirectory(), start);
    }
    // D:'s current directory stays where D:\DIR\*.TXT put it: D:\*.TXT moved C:'s, not D:'s.
    EXPECT_EQ(dos.findFirst("D:A.TXT", SearchAttributes::normalOnly), "A.TXT");
}

TEST_F(WildcardExpanderTest, ColonWithoutBackslashIsRefusedBeforeAnyHeader) {
    work.write("A.TXT", "needle");
    const std::string start = dos.currentDirectory();
    EXPECT_EQ(expand("C:*.TXT"), "error 5");
    EXPECT_TRUE(reported().empty());
    EXPECT_EQ(dos.currentDirectory(), start);
}

TEST_F(WildcardExpanderTest, ARunStartedAtTheRootReturnsThereAfterEachPattern) {
    work.write("SUB/A.TXT", "needle");
    state.options.listMode = true;
    dos.changeDirectory("C:\\");
    dos.markStartDirectory();
    const std::string pattern = dosName(work.path() / "SUB") + "\\*.TXT";
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(expand(pattern), "completed");
        EXPECT_EQ(dos.currentDirectory(), "C:\\");
        EXPECT_EQ(reported().size(), 2U);
    }
}

// A host name that starts with a dot stands for a hidden file.
TEST_F(WildcardExpanderTest, HiddenFilesAreScannedButDirectoriesAndFifosNever) {
    work.write("A.TXT", "needle");
    work.write(".H.TXT", "needle hidden");
    work.makeDirectory("DIR.TXT");
    ASSERT_EQ(mkfifo((work.path() / "F.TXT").c_str(), 0600), 0);
    EXPECT_EQ(expand("*.TXT"), "completed");
    EXPECT_EQ(reported(),
              (std::vector<std::string>{"FILE: \\.H.TXT", "--  needle hidden", "FILE: \\A.TXT", "--  needle"}));
}

}  // namespace
}  // namespace gleaner
