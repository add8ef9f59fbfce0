#include "platform/console/key_splitter.h"

#include "platform/console/cp437_glyphs.h"

namespace gleaner {

namespace {

constexpr char escape = '\x1b';
constexpr char deleteByte = '\x7f';
constexpr std::uint8_t escapeKey = 27;
constexpr std::uint8_t backspaceKey = 8;
constexpr std::uint8_t extendedKey = 0;
constexpr std::size_t longestReportNumber = 4;

bool inRange(char byte, unsigned low, unsigned high) {
    const auto value = static_cast<unsigned char>(byte);
    return value >= low && value <= high;
}

// The length of the character at the front; nullopt while its UTF-8 form is still arriving.
std::optional<std::size_t> characterLength(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 1;
    for (std::size_t i = 1; i < length; ++i) {
        if (i == bytes.size()) return std::nullopt;
        // A broken character ends where a byte that cannot continue it begins.
        if (!inRange(bytes[i], 0x80, 0xBF)) return i;
    }
    return length;
}

// The length of a control sequence whose parameters start at from: parameter bytes,
// intermediate bytes, one final byte. A byte that fits none ends the sequence before it.
std::optional<std::size_t> sequenceLength(std::string_view bytes, std::size_t from) {
    std::size_t i = from;
    while (i < bytes.size() && inRange(bytes[i], 0x30, 0x3f)) ++i;
    while (i < bytes.size() && inRange(bytes[i], 0x20, 0x2f)) ++i;
    if (i == bytes.size()) return std::nullopt;
    return inRange(bytes[i], 0x40, 0x7e) ? i + 1 : i;
}

// The length of the keystroke at the front; nullopt while it may still be arriving. withNext:
// the byte after a leading Esc came in the same read as the Esc.
std::optional<std::size_t> keystrokeLength(std::string_view bytes, bool withNext) {
    if (bytes[0] != escape) return characterLength(bytes);
    if (bytes.size() == 1) return std::nullopt;
    switch (bytes[1]) {
        case '[':
            // The Linux console sends its first function keys as ESC [ [ A to ESC [ [ E.
            if (bytes.size() > 2 && bytes[2] == '[')
                return bytes.size() > 3 ? std::optional<std::size_t>(4) : std::nullopt;
            return sequenceLength(bytes, 2);
        case 'O':
            return sequenceLength(bytes, 2);
        default:
            // A terminal sends Alt with a key as Esc and the key in one write; an Esc typed
            // ahead of another key arrives on its own, and both are keystrokes of their own.
            return withNext && inRange(bytes[1], 0x20, 0x7e) ? 2 : 1;
    }
}

// The code page 437 byte whose glyph a typed UTF-8 character is; 0 when it has none.
std::uint8_t codePageByte(std::string_view character) {
    for (unsigned byte = 1; byte <= 0xff; ++byte) {
        if (cp437Glyph(static_cast<std::uint8_t>(byte)) == character) return static_cast<std::uint8_t>(byte);
    }
    return extendedKey;
}

std::uint8_t keystrokeValue(std::string_view keystroke) {
    if (keystroke.size() == 1) {
        if (keystroke[0] == escape) return escapeKey;
        if (keystroke[0] == deleteByte) return backspaceKey;
        return static_cast<std::uint8_t>(keystroke[0]);
    }
    if (keystroke[0] != escape) return codePageByte(keystroke);
    return extendedKey;
}

// Reads a decimal number of a cursor report; nullopt when the text is not one.
std::optional<int> reportNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > longestReportNumber) return std::nullopt;
    int number = 0;
    for (const char digit : digits) {
        if (!inRange(digit, '0', '9')) return std::nullopt;
        number = number * 10 + (digit - '0');
    }
    return number;
}

}  // namespace

void KeySplitter::feed(std::string_view bytes) {
    const std::size_t readStart = partial_.size();
    partial_.append(bytes);
    std::string_view rest = partial_;
    while (!rest.empty()) {
        const bool withNext = partial_.size() - rest.size() >= readStart;
        const std::optional<std::size_t> length = keystrokeLength(rest, withNext);
        if (!length) break;
        const std::string_view keystroke = rest.substr(0, *length);
        if (!takeCursorReport(keystroke)) keys_.push_back(keystrokeValue(keystroke));
        rest.remove_prefix(*length);
    }
    partial_.erase(0, partial_.size() - rest.size());
}

std::optional<std::uint8_t> KeySplitter::next(bool settled) {
    if (keys_.empty()) {
        if (!settled || partial_.empty()) return std::nullopt;
        keys_.push_back(keystrokeValue(partial_));
        partial_.clear();
    }
    const std::uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
}

bool KeySplitter::takeCursorReport(std::string_view keystroke) {
    // ESC [ row ; column R
    if (!awaitingReport_ || keystroke.size() < 6 || keystroke.substr(0, 2) != "\x1b[" || keystroke.back() != 'R') {
        return false;
    }
    const std::string_view numbers = keystroke.substr(2, keystroke.size() - 3);
    const std::size_t separator = numbers.find(';');
    if (separator == std::string_view::npos) return false;
    const auto row = reportNumber(numbers.substr(0, separator));
    const auto column = reportNumber(numbers.substr(separator + 1));
    if (!row || !column) return false;
    report_ = CursorPosition{*row, *column};
    awaitingReport_ = false;
    return true;
}

}  // namespace gleaner
