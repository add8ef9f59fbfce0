#include "run/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/run_error.h"

namespace gleaner {
namespace {

struct TailCase {
    std::string tail;
    std::string targetSpec;
    std::string searchPhrase;
    bool listMode;
    bool wildMode;
    bool screenOff;
    bool toFile;
    std::string outputPath;
    bool pauseMode;
    std::uint8_t textColour;
};

RunState stateFor(const std::string& tail) {
    RunState state;
    state.commandTail = tail;
    return state;
}

TEST(CommandLineTest, TailsGiveTargetPhraseAndOptions) {
    const std::vector<TailCase> cases{
        // tail, target, phrase, list, wild, screenOff, toFile, path, pause, colour
        {R"(FILE.TXT "Hello World" /C:\OUT.TXT -p -3)", "FILE.TXT", "HELLO WORLD", false, false, false, true,
         R"(C:\OUT.TXT)", true, 9},
        {R"(FILE.TXT "x" //C:\OUT.TXT)", "FILE.TXT", "X", false, false, true, true, R"(C:\OUT.TXT)", false, 7},
        // Exactly two slashes: the path starts after the character that follows the first one.
        {R"(FILE.TXT "x" /A /B)", "FILE.TXT", "X", false, false, true, true, "", false, 7},
        {R"(FILE.TXT "x" /AB/C)", "FILE.TXT", "X", false, false, true, true, "B/C", false, 7},
        // A slash inside the phrase asks for a report file too.
        {R"(FILE.TXT "AND/OR")", "FILE.TXT", "AND/OR", false, false, false, true, "OR\"", false, 7},
        {R"(A/B.TXT "x")", "A/B.TXT", "X", false, false, false, true, "B.TXT", false, 7},
        {R"(FILE.TXT "x" /)", "FILE.TXT", "X", false, false, false, true, "", false, 7},
        {R"(FILE.TXT "x" / -p)", "FILE.TXT", "X", false, false, false, true, "", true, 7},
        {R"(FILE.TXT "x" /c:\Out.txt -2)", "FILE.TXT", "X", false, false, false, true, R"(c:\Out.txt)", false, 2},
        // Colours: the table order decides, wherever the options stand.
        {R"(FILE.TXT "x -4")", "FILE.TXT", "X -4", false, false, false, false, "", false, 12},
        {R"(FILE.TXT "x" -2 -5)", "FILE.TXT", "X", false, false, false, false, "", false, 2},
        {R"(FILE.TXT "x" -5 -2)", "FILE.TXT", "X", false, false, false, false, "", false, 2},
        {R"(FILE.TXT "x" -5)", "FILE.TXT", "X", false, false, false, false, "", false, 3},
        {R"(FILE.TXT "x" -1 -4)", "FILE.TXT", "X", false, false, false, false, "", false, 7},
        {R"(FILE.TXT "x" -10)", "FILE.TXT", "X", false, false, false, false, "", false, 7},
        {R"(FILE.TXT "x" -6)", "FILE.TXT", "X", false, false, false, false, "", false, 7},
        {R"(FILE.TXT "x"-3)", "FILE.TXT", "X", false, false, false, false, "", false, 7},
        // The pause option is a blank, a hyphen and a lowercase p.
        {R"(FILE.TXT "x" -P)", "FILE.TXT", "X", false, false, false, false, "", false, 7},
        {R"(FILE.TXT "x"-p)", "FILE.TXT", "X", false, false, false, false, "", false, 7},
        {R"(FILE.TXT "x -p")", "FILE.TXT", "X -P", false, false, false, false, "", true, 7},
        // The phrase: between the first two quotes, uppercased, possibly empty.
        {R"(FILE.TXT "")", "FILE.TXT", "", false, false, false, false, "", false, 7},
        {R"(FILE.TXT "a"b"c")", "FILE.TXT", "A", false, false, false, false, "", false, 7},
        {"FILE.TXT \"\x84\x94\x81\x82\xA4\x86\x87\x85\x8A\"", "FILE.TXT", "\x8E\x99\x9A\x90\xA5\x8F\x80\x85\x8A", false,
         false, false, false, "", false, 7},
        {"FILE.TXT\"x\"", "FILE.TXT\"x\"", "X", false, false, false, false, "", false, 7},
        {"\tFILE.TXT \"x\"", "\tFILE.TXT", "X", false, false, false, false, "", false, 7},
        {"A\tB \"x\"", "A\tB", "X", false, false, false, false, "", false, 7},
        // The first word: list, pattern, both, or neither.
        {R"(-LIST.DAT "x")", "-LIST.DAT", "X", true, false, false, false, "", false, 7},
        {R"(-C:\*.LST "x")", R"(-C:\*.LST)", "X", true, true, false, false, "", false, 7},
        {R"(C:\DOS\*.BAS "x")", R"(C:\DOS\*.BAS)", "X", false, true, false, false, "", false, 7},
        {R"(C:\DOS\FILE?.BAS "x")", R"(C:\DOS\FILE?.BAS)", "X", false, false, false, false, "", false, 7},
        {R"(FILE.TXT "*")", "FILE.TXT", "*", false, false, false, false, "", false, 7},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.tail);
        RunState state = stateFor(c.tail);
        readTarget(state);
        EXPECT_EQ(readOptions(state), OptionsReading::complete);
        EXPECT_EQ(state.targetSpec, c.targetSpec);
        EXPECT_EQ(state.searchPhrase, c.searchPhrase);
        EXPECT_EQ(state.options.listMode, c.listMode);
        EXPECT_EQ(state.options.wildMode, c.wildMode);
        EXPECT_EQ(state.options.screenOff, c.screenOff);
        EXPECT_EQ(state.options.toFile, c.toFile);
        EXPECT_EQ(state.options.outputPath, c.outputPath);
        EXPECT_EQ(state.options.pauseMode, c.pauseMode);
        EXPECT_EQ(state.options.textColour, c.textColour);
    }
}

TEST(CommandLineTest, TargetWithoutBlankIsTheWholeTail) {
    RunState state = stateFor("-NOTES*.TXT");
    readTarget(state);
    EXPECT_EQ(state.targetSpec, "-NOTES*.TXT");
    EXPECT_TRUE(state.options.listMode);
    EXPECT_TRUE(state.options.wildMode);
}

TEST(CommandLineTest, UnreadableOptionsRaiseInvalidArgument) {
    for (const std::string tail :
         {R"(FILE.TXT "ABC)", R"(FILE.TXT "ABC /C:\OUT.TXT)", R"(FILE.TXT "x" / /B)", R"(FILE.TXT "x" / B/)"}) {
        SCOPED_TRACE(tail);
        RunState state = stateFor(tail);
        try {
            readOptions(state);
            ADD_FAILURE() << "no error raised";
        } catch (const RunError& error) {
            EXPECT_EQ(error.errorNumber, errors::invalidArgument);
        }
        EXPECT_FALSE(state.options.toFile);
    }
}

TEST(CommandLineTest, ThreeSlashesAreCountedAfterThePhrase) {
    for (const std::string tail : {R"(FILE.TXT "x" /A/B/C)", R"(A/B "x/y" /C)", R"(FILE.TXT "x" / / /)"}) {
        SCOPED_TRACE(tail);
        RunState state = stateFor(tail);
        EXPECT_EQ(readOptions(state), OptionsReading::tooManySlashes);
        EXPECT_FALSE(state.options.toFile);
        EXPECT_FALSE(state.options.screenOff);
    }
    // An unclosed phrase is found before the slashes are counted.
    RunState state = stateFor(R"(FILE.TXT "x /A/B/C)");
    EXPECT_THROW(readOptions(state), RunError);
}

TEST(CommandLineTest, TailIsRebuiltFromTheShellsWords) {
    struct WordsCase {
        std::vector<std::string> words;
        std::string tail;
    };
    const std::vector<WordsCase> cases{
        {{"notes.txt", "two words", "-p"}, R"(notes.txt "two words" -p)"},
        {{R"(notes.txt "two words" -p)"}, R"(notes.txt "two words" -p)"},
        {{"notes.txt", R"("two words")", "-p"}, R"(notes.txt "two words" -p)"},
        {{"notes.txt"}, "notes.txt"},
        {{}, ""},
        {{"   "}, ""},
        {{"", "x"}, R"("x")"},
        {{"  a.txt", "x"}, R"(a.txt "x")"},
        // Only blanks are removed at the front; a tab stays, and nothing goes at the end.
        {{"\ta.txt", "x "}, "\ta.txt \"x \""},
        {{"a.txt", ""}, R"(a.txt "")"},
        {{"a.txt", "x", "/OUT", "-2"}, R"(a.txt "x" /OUT -2)"},
        // A quote in any word means the quotes were typed as they stand.
        {{"a.txt", "x", R"(/"OUT")"}, R"(a.txt x /"OUT")"},
    };
    for (const WordsCase& c : cases) {
        SCOPED_TRACE(c.tail);
        EXPECT_EQ(buildCommandTail(c.words), c.tail);
    }
}

}  // namespace
}  // namespace gleaner
