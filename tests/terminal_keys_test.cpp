/*
 * Checks how raw terminal input, in whatever pieces it is read, is split into keystrokes. Bytes
 * are fed to a splitter and keys are taken out either unsettled, where an unfinished sequence is
 * held back, or settled, where it is given up as it stands. The later tests mix in a cursor
 * report, which must reach its own accessor and not the keys.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/key_splitter.h"

namespace gleaner {
namespace {

// Feeds each read in turn, then takes every keystroke, the last unfinished one once settled.
std::vector<int> keystrokes(KeySplitter& splitter, const std::vector<std::string>& reads) {
    std::vector<int> keys;
    for (const std::string& read : reads) {
        // Keys are taken after each read, so where one read ends and the next begins can affect
        // the result.
        splitter.feed(read);
        while (const auto key = splitter.next(false)) keys.push_back(*key);
    }
    while (const auto key = splitter.next(true)) keys.push_back(*key);
    return keys;
}

struct SplitCase {
    const char* label;
    std::vector<std::string> reads;
    std::vector<int> keys;
};

// Characters are expected as their codes, é as 0x82, and special keys as a single 0, as is the
// euro sign. Esc and x in one read make one key, but in separate reads they make two, 27 and 'x'.
// The literal "\x1b" is split before "1" because a hex escape would take in that digit.
TEST(TerminalKeysTest, EachKeyPressedIsOneKeystroke) {
    const std::vector<SplitCase> cases{
        {"letters and Enter", {"ab\r"}, {'a', 'b', 13}},
        {"arrow keys", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {0, 0, 0, 0}},
        {"arrows in application mode", {"\x1bOA\x1bOD"}, {0, 0}},
        {"F1 to F4", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {0, 0, 0, 0}},
        {"F5 and F12", {"\x1b[15~\x1b[24~"}, {0, 0}},
        {"editing keys", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[H\x1b[F\x1b[1~\x1b[4~"}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"keys with modifiers", {"\x1b[1;5C\x1b[1;2P\x1b[3;3~\x1b[Z"}, {0, 0, 0, 0}},
        {"Linux console function keys", {"\x1b[[A\x1b[[E"}, {0, 0}},
        {"a sequence split over reads", {"\x1b", "[", "1", "5~", "x"}, {0, 'x'}},
        {"a lone Esc", {"\x1b"}, {27}},
        {"Esc twice", {"\x1b\x1b"}, {27, 27}},
        {"Esc before an arrow", {"\x1b\x1b[A"}, {27, 0}},
        {"Esc typed ahead of a letter", {"\x1b", "x", "y"}, {27, 'x', 'y'}},
        {"Alt with a letter",
         {"\x1bx", "y",
          "\x1b"
          "1\x1b ~"},
         {0, 'y', 0, 0, '~'}},
        {"Alt with Esc, Enter or a UTF-8 letter stays two", {"\x1b\r\x1b\xc3\xa9"}, {27, 13, 27, 0x82}},
        {"an unfinished sequence once settled", {"\x1b[1;"}, {0}},
        {"a sequence broken by a control byte", {"\x1b[1\r"}, {0, 13}},
        {"Backspace", {"\x7f"}, {8}},
        {"characters typed in UTF-8", {"\xc3\xa9", "\xe2\x96", "\x91", "\xe2\x82\xac"}, {0x82, 0xb0, 0}},
        {"bytes that make no UTF-8 character", {"\xc3x", "\xff"}, {0xc3, 'x', 0xff}},
        {"a cursor report not asked for", {"\x1b[12;40R"}, {0}},
    };
    for (const SplitCase& split : cases) {
        SCOPED_TRACE(split.label);
        KeySplitter splitter;
        EXPECT_EQ(keystrokes(splitter, split.reads), split.keys);
    }
}

TEST(TerminalKeysTest, AnUnfinishedSequenceWaitsUntilSettled) {
    KeySplitter splitter;
    splitter.feed("\x1b[");
    EXPECT_TRUE(splitter.holdsPartial());
    // An empty answer here means that more bytes may follow, not that nothing is held.
    EXPECT_FALSE(splitter.next(false));
    splitter.feed("6~");
    EXPECT_FALSE(splitter.holdsPartial());
    EXPECT_EQ(splitter.next(false), 0);
    EXPECT_FALSE(splitter.next(true));
}

TEST(TerminalKeysTest, TheAwaitedCursorReportIsTakenOutAndKeysAroundItStay) {
    KeySplitter splitter;
    splitter.awaitCursorReport();
    // The report is split after its first digit and follows an arrow key, so the splitter has to
    // tell the two sequences apart and join the report's halves.
    splitter.feed("a\x1b[A\x1b[3");
    EXPECT_TRUE(splitter.awaitingCursorReport());
    splitter.feed("1;7Rb");
    EXPECT_FALSE(splitter.awaitingCursorReport());
    EXPECT_EQ(splitter.cursorReport(), (CursorPosition{31, 7}));
    EXPECT_EQ(keystrokes(splitter, {}), (std::vector<int>{'a', 0, 'b'}));

    // Only the one report awaited is taken; a later one is a key like any other.
    splitter.feed("\x1b[5;5R");
    EXPECT_EQ(splitter.next(false), 0);
    EXPECT_EQ(splitter.cursorReport(), (CursorPosition{31, 7}));
}

TEST(TerminalKeysTest, DiscardingKeepsAReportStillArriving) {
    KeySplitter splitter;
    splitter.awaitCursorReport();
    splitter.feed("abc\x1b[2");
    // Drops a, b and c but not the unfinished sequence: its "2" joins the "5;1R" fed next to give
    // row 25, column 1, and no key is left over.
    splitter.discardKeys();
    splitter.feed("5;1R");
    EXPECT_EQ(splitter.cursorReport(), (CursorPosition{25, 1}));
    EXPECT_FALSE(splitter.next(true));
}

}  // namespace
}  // namespace gleaner
