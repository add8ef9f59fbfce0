#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/console/plain_console.h"

namespace gleaner {
namespace {

std::string fileText(std::FILE* file) {
    std::string bytes;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fileno(file), buffer, sizeof buffer, at);
        if (got <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
}

// On a terminal too small for the grid, each line carries its colours and ends in the
// terminal's own, so the shell's text after the run is not coloured.
TEST(TerminalPlainColoursTest, LinesCarryTheirColoursAndEndInTheTerminalsOwn) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        PlainConsole console(fileno(file), true);
        console.takeOver();
        console.writeScreenCells(24, 1, "--  ", 14);
        console.writeScreenCells(24, 5, "found", 7);
        console.scrollArea(7);
        console.scrollArea(7);
        console.writeScreenCells(24, 1, "rule", 2);
        console.giveBack({24, 5});
    }
    EXPECT_EQ(fileText(file),
              "\x1b[0;93;40m--  \x1b[0;37;40mfound\x1b[0m\n"
              "\n"
              "\x1b[0;32;40mrule\x1b[0m\n");
    std::fclose(file);
}

}  // namespace
}  // namespace gleaner
