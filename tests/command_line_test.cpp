/*
 * Checks how a command text becomes the target, phrase and options of a run. The text enters a
 * RunState either as one typed tail, through typedCommand, or as separate shell words, through
 * commandOfWords, which also settles how much of the tail is the target. readTarget and
 * readOptions then fill the same state, and the tests compare its fields. Readings that fail have
 * two outcomes, a raised RunError or a returned tooManySlashes, and both must leave the report
 * file off. hasStrayWords is tested apart, on the shell's words before they are joined.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/run_error.h"

namespace gleaner {
namespace {

// The fields stand in the order of the table's columns, since the rows are filled by position.
// textColour is the resulting colour number, not the option's digit: -3 gives 9, -4 gives 12, and
// 7 is left when no colour option is found.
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

// Sets only the command, as text typed in one piece, so the target ends at the first blank. Each
// test still has to call readTarget or readOptions itself.
RunState stateFor(const std::string& tail) {
    RunState state;
    state.command = typedCommand(tail);
    return state;
}

TEST(CommandLineTest, TailsGiveTargetPhraseAndOptions) {
    // One slash after the first word asks for a report file, two also turn the screen off. With
    // two, the character after the first slash is skipped: //C:\OUT.TXT skips the second slash and
    // gives C:\OUT.TXT, while /AB/C skips the A and gives B/C. The path ends at a blank, so /A /B
    // leaves it empty. Options are looked for inside the phrase too, which is why "x -4" gives
    // colour 12 and still keeps -4 in the phrase.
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
        // The first word's slashes are its path's: only those after it ask for a report file.
        {R"(A/B.TXT "x")", "A/B.TXT", "X", false, false, false, false, "", false, 7},
        {R"(./notes.txt "x")", "./notes.txt", "X", false, false, false, false, "", false, 7},
        {R"(../t/notes.txt "x")", "../t/notes.txt", "X", false, false, false, false, "", false, 7},
        {R"(/tmp/a/b/notes.txt "x" -p)", "/tmp/a/b/notes.txt", "X", false, false, false, false, "", true, 7},
        {R"(/out.txt "x")", "/out.txt", "X", false, false, false, false, "", false, 7},
        {R"(src/*.cpp "x" /rep.txt)", "src/*.cpp", "X", false, true, false, true, "rep.txt", false, 7},
        {R"(-sub/list.lst "x" //rep.txt)", "-sub/list.lst", "X", true, false, true, true, "rep.txt", false, 7},
        {R"(a/b"x/y" /C)", R"(a/b"x/y")", "X/Y", false, false, false, true, "C", false, 7},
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
        // A new state for each row, so that no option set by one tail can carry over to the next.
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

// With no blank in the tail there is no phrase either, so only readTarget is called. The leading
// hyphen sets list mode and the asterisk wild mode, and both characters stay in the target.
TEST(CommandLineTest, TargetWithoutBlankIsTheWholeTail) {
    RunState state = stateFor("-NOTES*.TXT");
    readTarget(state);
    EXPECT_EQ(state.targetSpec, "-NOTES*.TXT");
    EXPECT_TRUE(state.options.listMode);
    EXPECT_TRUE(state.options.wildMode);
}

TEST(CommandLineTest, UnreadableOptionsRaiseInvalidArgument) {
    // The first two tails never close their quote. The last two have two slashes with a blank
    // right after the first one; a single slash before a blank is accepted, with an empty path.
    for (const std::string tail :
         {R"(FILE.TXT "ABC)", R"(FILE.TXT "ABC /C:\OUT.TXT)", R"(FILE.TXT "x" / /B)", R"(FILE.TXT "x" / B/)"}) {
        SCOPED_TRACE(tail);
        RunState state = stateFor(tail);
        // Caught by hand rather than with EXPECT_THROW, because the error number has to be
        // compared as well.
        try {
            readOptions(state);
            ADD_FAILURE() << "no error raised";
        } catch (const RunError& error) {
            EXPECT_EQ(error.errorNumber, errors::invalidArgument);
        }
        // Three of these tails hold slashes, yet a reading that raises must not leave a report
        // file asked for.
        EXPECT_FALSE(state.options.toFile);
    }
}

TEST(CommandLineTest, ThreeSlashesAreCountedAfterThePhrase) {
    // Slashes in the first word do not count, those in the phrase do: A/B "x/y" /C/D has one in
    // the phrase and two after it, which makes three. readTarget is not called here, so the count
    // cannot depend on targetSpec being filled.
    for (const std::string tail :
         {R"(FILE.TXT "x" /A/B/C)", R"(A/B "x/y" /C/D)", R"(/a/b/c/d "x" /A/B/C)", R"(FILE.TXT "x" / / /)"}) {
        SCOPED_TRACE(tail);
        RunState state = stateFor(tail);
        // Too many slashes come back as a result, not as an error, so a caller has to look at the
        // returned value.
        EXPECT_EQ(readOptions(state), OptionsReading::tooManySlashes);
        EXPECT_FALSE(state.options.toFile);
        EXPECT_FALSE(state.options.screenOff);
    }
    // An unclosed phrase is found before the slashes are counted.
    RunState state = stateFor(R"(FILE.TXT "x /A/B/C)");
    EXPECT_THROW(readOptions(state), RunError);
}

TEST(CommandLineTest, CommandIsRebuiltFromTheShellsWords) {
    // tail is the whole rebuilt text, and target the part of it that targetLength must cover.
    struct WordsCase {
        std::vector<std::string> words;
        std::string tail;
        std::string target;
    };
    // Without a quote in any word, the second word is taken as the phrase and gets quotes: a.txt,
    // x, /OUT, -2 become a.txt "x" /OUT -2. A word standing alone gets none.
    const std::vector<WordsCase> cases{
        {{"notes.txt", "two words", "-p"}, R"(notes.txt "two words" -p)", "notes.txt"},
        {{R"(notes.txt "two words" -p)"}, R"(notes.txt "two words" -p)", "notes.txt"},
        {{"notes.txt", R"("two words")", "-p"}, R"(notes.txt "two words" -p)", "notes.txt"},
        {{"notes.txt"}, "notes.txt", "notes.txt"},
        {{}, "", ""},
        {{"   "}, "", ""},
        {{"", "x"}, R"("x")", ""},
        {{"  a.txt", "x"}, R"(a.txt "x")", "a.txt"},
        // Only blanks are removed at the front; a tab stays, and nothing goes at the end.
        {{"\ta.txt", "x "}, "\ta.txt \"x \"", "\ta.txt"},
        {{"a.txt", ""}, R"(a.txt "")", "a.txt"},
        {{"a.txt", "x", "/OUT", "-2"}, R"(a.txt "x" /OUT -2)", "a.txt"},
        // A quote in any word means the quotes were typed as they stand, blanks and all.
        {{"a.txt", "x", R"(/"OUT")"}, R"(a.txt x /"OUT")", "a.txt"},
        {{"my notes.txt", R"("x")"}, R"(my notes.txt "x")", "my"},
        // Without quotes the shell told the words apart: the first is the file's name whole.
        {{"my notes.txt", "x"}, R"(my notes.txt "x")", "my notes.txt"},
        {{"  my -p notes.txt", "x"}, R"(my -p notes.txt "x")", "my -p notes.txt"},
    };
    for (const WordsCase& c : cases) {
        SCOPED_TRACE(c.tail);
        const CommandText command = commandOfWords(c.words);
        EXPECT_EQ(command.tail, c.tail);
        // targetLength counts from the start of the tail after its leading blanks are gone: the 17
        // characters of "  my -p notes.txt" give a target of 15.
        EXPECT_EQ(command.tail.substr(0, command.targetLength), c.target);
    }
}

// The first word holds a blank with -p and a blank with a slash, which would both count as options
// in a typed tail. Here the search for options starts behind the whole word, so only -3 takes
// effect.
TEST(CommandLineTest, AShellsFirstWordHoldsItsBlanksAndNoOption) {
    RunState state;
    state.command = commandOfWords({"my -p /notes.txt", "x", "-3"});
    readTarget(state);
    // Asserted, not expected: the checks below mean nothing if the options were not read to the
    // end.
    ASSERT_EQ(readOptions(state), OptionsReading::complete);
    EXPECT_EQ(state.targetSpec, "my -p /notes.txt");
    EXPECT_EQ(state.searchPhrase, "X");
    EXPECT_FALSE(state.options.pauseMode);
    EXPECT_FALSE(state.options.toFile);
    EXPECT_EQ(state.options.textColour, 9);
}

TEST(CommandLineTest, WordsBeyondAShellsPhraseMustBeOptions) {
    struct StrayCase {
        std::vector<std::string> words;
        bool stray;
    };
    // Words from the third on are judged one by one, and a single bad one is enough: -p does not
    // make up for -6. An empty word is stray, while a word starting with a slash passes. The
    // second row holds six slashes and still has no stray word, so their number is not judged here
    // but in readOptions.
    const std::vector<StrayCase> cases{
        {{"notes.txt", "hello"}, false},
        {{"notes.txt", "hello", "-p", "-1", "-5", "/out.txt", "/", "//", "//c:\\rep"}, false},
        // A pattern the shell expanded, a phrase of two words left unquoted.
        {{"notes.txt", "other.txt", "hello"}, true},
        {{"notes.txt", "Hello", "world"}, true},
        {{"notes.txt", "hello", "-p", "-6"}, true},
        {{"notes.txt", "hello", "-P"}, true},
        {{"notes.txt", "hello", "-10"}, true},
        {{"notes.txt", "hello", ""}, true},
        // Typed quotes, or one word, are a DOS command text, read as it stands.
        {{"notes.txt", R"("Hello")", "world"}, false},
        {{"notes.txt Hello world"}, false},
        {{}, false},
    };
    for (const StrayCase& c : cases) {
        // Prints the words as a list, because a joined text would hide where one word ends and the
        // next begins.
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(hasStrayWords(c.words), c.stray);
    }
}

}  // namespace
}  // namespace gleaner
