#include "platform/console/glyph_encoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <string>

#include "platform/console/cp437_glyphs.h"

namespace gleaner {

namespace {

constexpr std::string_view unknownGlyph = "?";

char foldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Compared without regard to case, hyphens and underscores: "utf8" is "UTF-8".
bool sameCodeset(std::string_view left, std::string_view right) {
    const auto squeeze = [](std::string_view name) {
        std::string squeezed;
        for (const char c : name) {
            if (c != '-' && c != '_') squeezed.push_back(foldCase(c));
        }
        return squeezed;
    };
    return squeeze(left) == squeeze(right);
}

bool showsAsUtf8(std::string_view codeset) {
    return codeset.empty() || sameCodeset(codeset, "UTF-8") || sameCodeset(codeset, "ANSI_X3.4-1968") ||
           sameCodeset(codeset, "ASCII") || sameCodeset(codeset, "US-ASCII");
}

// Whether a terminal in an 8-bit set shows the byte as a character, not as a control code.
bool printable8Bit(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return (value >= 0x20 && value < 0x7f) || value >= 0xa0;
}

// The glyph in the set that converter turns UTF-8 into; "?" where the set has none.
std::string converted(iconv_t converter, std::string_view utf8Glyph) {
    std::string in(utf8Glyph);
    std::array<char, 16> out{};
    char* inNext = in.data();
    std::size_t inLeft = in.size();
    char* outNext = out.data();
    std::size_t outLeft = out.size();
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    const bool whole = iconv(converter, &inNext, &inLeft, &outNext, &outLeft) != static_cast<std::size_t>(-1) &&
                       iconv(converter, nullptr, nullptr, &outNext, &outLeft) != static_cast<std::size_t>(-1);
    std::string result(out.data(), static_cast<std::size_t>(outNext - out.data()));
    if (!whole || inLeft != 0 || result.empty() || !std::all_of(result.begin(), result.end(), printable8Bit)) {
        return std::string(unknownGlyph);
    }
    return result;
}

}  // namespace

const GlyphEncoding& GlyphEncoding::utf8() {
    static const GlyphEncoding encoding;
    return encoding;
}

GlyphEncoding::GlyphEncoding(std::string_view codeset) {
    if (showsAsUtf8(codeset)) return;
    const std::string target(codeset);
    const iconv_t converter = iconv_open(target.c_str(), "UTF-8");
    // iconv_open answers (iconv_t)-1 when it cannot convert: its own way to say so.
    const iconv_t noConverter = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
    // A set the system cannot convert into is shown in ASCII alone.
    for (unsigned byte = 0; byte < glyphs_.size(); ++byte) {
        const std::string_view glyph = cp437Glyph(static_cast<std::uint8_t>(byte));
        if (converter == noConverter) {
            glyphs_[byte] = glyph.size() == 1 ? std::string(glyph) : std::string(unknownGlyph);
        } else {
            glyphs_[byte] = converted(converter, glyph);
        }
    }
    if (converter != noConverter) iconv_close(converter);
    utf8_ = false;
}

GlyphEncoding GlyphEncoding::ofLocale() {
    const char* const saved = std::setlocale(LC_CTYPE, nullptr);
    const std::string previous = saved == nullptr ? "C" : saved;
    if (std::setlocale(LC_CTYPE, "") == nullptr) return GlyphEncoding(std::string_view());
    GlyphEncoding encoding{std::string_view(nl_langinfo(CODESET))};
    // Nothing else in the program depends on the locale: it goes back as it was.
    std::setlocale(LC_CTYPE, previous.c_str());
    return encoding;
}

std::string_view GlyphEncoding::glyph(std::uint8_t byte) const {
    return utf8_ ? cp437Glyph(byte) : std::string_view(glyphs_[byte]);
}

}  // namespace gleaner
