#include "platform/console/glyph_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/cp437_glyphs.h"

namespace gleaner {
namespace {

bool holdsControlByte(std::string_view text) {
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x20 || (value >= 0x7f && value <= 0x9f)) return true;
    }
    return false;
}

TEST(GlyphEncodingTest, UnicodeAndAsciiTerminalsGetUtf8) {
    for (const char* codeset : {"UTF-8", "utf8", "ANSI_X3.4-1968", ""}) {
        SCOPED_TRACE(codeset);
        const GlyphEncoding encoding{std::string_view(codeset)};
        for (unsigned byte = 0; byte <= 0xff; ++byte) {
            EXPECT_EQ(encoding.glyph(static_cast<std::uint8_t>(byte)), cp437Glyph(static_cast<std::uint8_t>(byte)));
        }
    }
}

struct GlyphCase {
    std::uint8_t byte;
    std::string expected;
};

// An 8-bit terminal gets the glyph in its own set, or "?"; never a byte it takes for a control
// code, such as the 9Bh (CSI) inside the UTF-8 form of many box-drawing glyphs.
TEST(GlyphEncodingTest, EightBitTerminalsGetTheirOwnSetAndNeverAControlByte) {
    struct SetCase {
        const char* codeset;
        std::vector<GlyphCase> glyphs;
    };
    const std::vector<SetCase> sets{
        {"ISO-8859-1",
         {{'A', "A"}, {0x82, "\xe9"}, {0xe1, "\xdf"}, {0x9b, "\xa2"}, {0xc4, "?"}, {0xbe, "?"}, {0x00, " "}}},
        // KOI8-R holds the horizontal line, but at 80h, which a terminal may take for a control code.
        {"KOI8-R", {{'A', "A"}, {0xc4, "?"}, {0xe0, "?"}}},
        {"CP1252", {{0x82, "\xe9"}, {0x9f, "?"}}},
        {"NO-SUCH-CHARACTER-SET", {{'A', "A"}, {'~', "~"}, {0x82, "?"}, {0x7f, "?"}, {0x00, " "}}},
    };
    for (const SetCase& set : sets) {
        SCOPED_TRACE(set.codeset);
        const GlyphEncoding encoding{std::string_view(set.codeset)};
        for (const GlyphCase& glyph : set.glyphs) {
            SCOPED_TRACE(static_cast<int>(glyph.byte));
            EXPECT_EQ(encoding.glyph(glyph.byte), glyph.expected);
        }
        for (unsigned byte = 0; byte <= 0xff; ++byte) {
            SCOPED_TRACE(byte);
            EXPECT_FALSE(holdsControlByte(encoding.glyph(static_cast<std::uint8_t>(byte))));
            EXPECT_FALSE(encoding.glyph(static_cast<std::uint8_t>(byte)).empty());
        }
    }
}

}  // namespace
}  // namespace gleaner
