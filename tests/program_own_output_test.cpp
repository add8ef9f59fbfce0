#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_support.h"

namespace gleaner::testing {
namespace {

// Standard output redirected into the directory being searched: the output file is among the
// scanned files, and its scan must not feed on the lines the run keeps adding to it, but finds
// every line shown before it, which is written out first.
TEST(OwnOutputTest, OutputFileAmongTheScannedFilesIsScannedOnlyToItsStartingLength) {
    TempDir dir;
    dir.write("a.txt", "some text\n");  // the empty phrase shows every block, so each grows the output
    const std::string command =
        "cd '" + dir.path().string() + "' && exec timeout 10 '" + GLEANER_BINARY + "' '*.TXT \"\"' > out.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string out = readFileBytes(dir.path() / "out.txt");
    EXPECT_NE(out.find("FILE: \\A.TXT"), std::string::npos);
    EXPECT_NE(out.find("FILE: \\OUT.TXT"), std::string::npos);
    EXPECT_LT(out.size(), 4096u) << out;
    // A.TXT's match line, shown again in OUT.TXT's section.
    const std::size_t outSection = out.find("FILE: \\OUT.TXT");
    EXPECT_NE(out.find("some text", outSection), std::string::npos) << out;
}

}  // namespace
}  // namespace gleaner::testing
