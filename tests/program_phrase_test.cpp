#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace gleaner {
namespace {

using testing::linesOf;

using testing::ProgramRun;
using testing::runGleaner;
using testing::TempDir;

// The text padded with blanks to one whole block.
std::string block(const std::string& text) { return text + std::string(70 - text.size(), ' '); }

struct TypedPhraseCase {
    std::string typed;
    std::string shown;                    // the uppercased phrase as the header shows it
    std::vector<std::string> foundLines;  // the match lines, or none for the not-found line
};

// A phrase typed on a UTF-8 terminal, against UTF-8 text in which the old rule made its
// followers stand for code page 437 letters; every byte still shows as its code page 437 glyph.
TEST(ProgramPhraseTest, APhraseTypedInUtf8FindsItsOwnLettersInEitherCase) {
    TempDir dir;
    dir.write("a.txt", block("À la carte") + block("Île") + block("håll") + block("Äpfel") + block("Х"));
    const std::vector<TypedPhraseCase> cases = {
        {"Ç", "├ç", {}},
        {"Ä", "├ä", {"--  ├äpfel"}},
        {"ä", "├ä", {"--  ├äpfel"}},
        {"äpfel", "├äPFEL", {"--  ├äpfel"}},
        {"à la", "├Ç LA", {"--  ├Ç la carte"}},
        {"Ф", "╨ñ", {}},
    };
    const std::string& rule = testing::ruleGlyphs;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.typed);
        const ProgramRun run = runGleaner({"a.txt \"" + row.typed + "\""}, dir.path());
        std::vector<std::string> expected = {rule, "FILE: A.TXT", "SEARCHING FOR ** " + row.shown + " **", ""};
        expected.insert(expected.end(), row.foundLines.begin(), row.foundLines.end());
        if (row.foundLines.empty()) expected.push_back(row.shown + " --NOT FOUND");
        EXPECT_EQ(linesOf(run.out), expected);
        EXPECT_EQ(run.exitStatus, 0);
    }
}

}  // namespace
}  // namespace gleaner
