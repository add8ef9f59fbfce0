#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace gleaner {

// The bytes that make a terminal show each code page 437 glyph: UTF-8, or the terminal's own
// 8-bit character set, where UTF-8 would hold bytes that such a terminal takes for control codes.
class GlyphEncoding {
public:
    // Glyphs in UTF-8.
    static const GlyphEncoding& utf8();
    // Glyphs for a terminal whose character set is codeset, as the locale names it: UTF-8 for
    // UTF-8 and for plain ASCII (the C locale); otherwise each glyph in that set where it has
    // it and "?" where it has not, never with a control byte (00h..1Fh, 7Fh..9Fh) in it.
    explicit GlyphEncoding(std::string_view codeset);
    // For the character set of the user's locale (LC_ALL, LC_CTYPE, LANG).
    static GlyphEncoding ofLocale();

    std::string_view glyph(std::uint8_t byte) const;

private:
    GlyphEncoding() = default;

    bool utf8_ = true;
    std::array<std::string, 256> glyphs_;  // in the terminal's set; unused for UTF-8
};

}  // namespace gleaner
