#include "common/upcase_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gleaner {
namespace {

struct UpcaseCase {
    const char* label;
    std::string text;
    std::string expected;
};

// Each row is checked whole through upcaseText and byte by byte through upcaseByteAt, which
// must reach the same answer from a byte's neighbours alone.
TEST(UpcaseText, CaseTable) {
    using namespace std::string_literals;
    const std::vector<UpcaseCase> cases = {
        {"ASCII letters", "abc XYZ 09 @[`{", "ABC XYZ 09 @[`{"},
        {"code page 437 letters on their own", "\x84\x94\x81\x82\xA4\x86\x87", "\x8E\x99\x9A\x90\xA5\x8F\x80"},
        {"other code page 437 letters stay", "\x85\xA0\x8A", "\x85\xA0\x8A"},
        {"followers are never code page 437 letters", "\xC3\x87 \xD0\xA4 \xE2\x94\x84 \xF0\x9F\x98\x84",
         "\xC3\x87 \xD0\xA4 \xE2\x94\x84 \xF0\x9F\x98\x84"},
        {"Latin-1 small letters become capitals", "\xC3\xA0\xC3\xA4\xC3\xB6\xC3\xBE",
         "\xC3\x80\xC3\x84\xC3\x96\xC3\x9E"},
        {"Latin-1 capitals, division sign, y diaeresis and sharp s stay", "\xC3\x84\xC3\xB7\xC3\xBF\xC3\x9F",
         "\xC3\x84\xC3\xB7\xC3\xBF\xC3\x9F"},
        {"only C3h leads the Latin-1 letters", "\xC2\xA4\xC4\xA4", "\xC2\xA4\xC4\xA4"},
        {"a follower after a whole sequence", "\xC3\xA4\xA4", "\xC3\x84\xA5"},
        {"a sequence cut by the text's end", "a\xE2\x94", "A\xE2\x99"},
        {"a lone lead at the end", "\xC3", "\xC3"},
        {"a sequence cut short by a letter",
         "\xE0\x84"
         "a\xC3",
         "\xE0\x8E"
         "A\xC3"},
        {"bytes that lead no sequence", "\xC0\x84\xC1\x84\xF5\x84\xFF\x84\x80\x84",
         "\xC0\x8E\xC1\x8E\xF5\x8E\xFF\x8E\x80\x8E"},
        {"overlong and surrogate forms still count", "\xE0\x80\x84\xED\xA0\x81", "\xE0\x80\x84\xED\xA0\x81"},
        {"a four-byte sequence needs three followers", "\xF0\x84\x81 \xF4\x84\x81\x82",
         "\xF0\x8E\x9A \xF4\x84\x81\x82"},
        // The one change for code page 437 text: a letter right after a box or Greek character.
        {"a code page 437 box character before a letter", "\xC4\x84 \xE0\x84\x81", "\xC4\x84 \xE0\x84\x81"},
        {"NUL is an ordinary byte", "a\0\xC3\xA4"s, "A\0\xC3\x84"s},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(upcaseText(row.text), row.expected);
        for (std::size_t at = 0; at < row.text.size(); ++at) {
            EXPECT_EQ(upcaseByteAt(row.text, at), static_cast<std::uint8_t>(row.expected[at])) << "at " << at;
        }
    }

    // Every byte below 80h at every place of a word, and a sequence after a whole word: the
    // text taken eight bytes at a time agrees with the table.
    std::string ascii;
    for (int byte = 1; byte < 0x80; ++byte) ascii += static_cast<char>(byte);
    for (const std::string& text : {ascii, ascii.substr(3) + "abcdefgh\xC3\xA4z", std::string("abcdefg\xC3\xA4")}) {
        const std::string upcased = upcaseText(text);
        ASSERT_EQ(upcased.size(), text.size());
        for (std::size_t at = 0; at < text.size(); ++at) {
            EXPECT_EQ(static_cast<std::uint8_t>(upcased[at]), upcaseByteAt(text, at)) << "at " << at;
        }
    }
}

}  // namespace
}  // namespace gleaner
