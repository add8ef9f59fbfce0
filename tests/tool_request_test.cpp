#include "run/tool_request.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace gleaner {
namespace {

TEST(ToolRequestTest, OnlyTheOneAndOnlyArgumentIsAToolWord) {
    struct Case {
        std::vector<std::string> arguments;
        ToolRequest request;
    };
    const std::vector<Case> cases{
        {{"--help"}, ToolRequest::help},
        {{"-h"}, ToolRequest::help},
        {{"--version"}, ToolRequest::version},
        {{}, ToolRequest::none},
        // Anything else keeps its DOS meaning: a search list named "-help", a file, a phrase...
        {{"--help", "x"}, ToolRequest::none},
        {{"x", "--version"}, ToolRequest::none},
        {{"-h", "-p"}, ToolRequest::none},
        {{"--HELP"}, ToolRequest::none},
        {{"-H"}, ToolRequest::none},
        {{" --help"}, ToolRequest::none},
        {{"--version "}, ToolRequest::none},
        {{"--help \"x\""}, ToolRequest::none},
        {{"-v"}, ToolRequest::none},
        {{std::string("--help\0", 7)}, ToolRequest::none},
    };
    for (const Case& c : cases) {
        // Brackets make stray spaces and argument borders visible in a failure message.
        std::string label;
        for (const std::string& argument : c.arguments) label += "[" + argument + "]";
        SCOPED_TRACE(label);
        EXPECT_EQ(toolRequestOf(c.arguments), c.request);
    }
}

// A box that the break key stopped is not followed by the guide: the run ends as the box did.
TEST(ToolRequestTest, HelpWhoseBoxWasInterruptedWritesNoGuide) {
    // Being static, the list can be used by a lambda without captures; it is cleared because it
    // outlives one run of the test.
    static std::vector<std::string> commands;
    commands.clear();
    testing::TempDir dir;
    const std::filesystem::path written = dir.path() / "out";
    // Text still buffered would otherwise be written to the file once the descriptor is switched.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int file = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDOUT_FILENO);
    close(file);
    const RunOutcome outcome = answerToolRequest(
        ToolRequest::help,
        [](CommandText command) {  // NOLINT(performance-unnecessary-value-param): the signature the runner takes
            commands.push_back(command.tail);
            return RunOutcome{RunEnding::interrupted, {}};
        });
    // Standard output is restored before the checks, so that their failure messages do not land in
    // the file.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(testing::readFileBytes(written), "");
    // One entry means that the runner was called once.
    EXPECT_EQ(commands, std::vector<std::string>{""});
    EXPECT_EQ(outcome.ending, RunEnding::interrupted);
    EXPECT_EQ(outcome.exitStatus(), interruptedStatus);
    EXPECT_FALSE(outcome.standardErrorLine(false));
}

}  // namespace
}  // namespace gleaner
