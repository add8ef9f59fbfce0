#include "common/upcase_text.h"

#include <cstring>

namespace gleaner {

namespace {

constexpr std::array<std::uint8_t, 256> buildTable() {
    std::array<std::uint8_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) table[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(byte);
    for (int letter = 'a'; letter <= 'z'; ++letter) {
        table[static_cast<std::size_t>(letter)] = static_cast<std::uint8_t>(letter - 'a' + 'A');
    }
    // ä ö ü é ñ å ç of code page 437 and their capitals.
    constexpr std::uint8_t pairs[][2] = {{0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0x82, 0x90},
                                         {0xA4, 0xA5}, {0x86, 0x8F}, {0x87, 0x80}};
    for (const auto& pair : pairs) table[pair[0]] = pair[1];
    return table;
}

constexpr std::array<std::uint8_t, 256> table = buildTable();

bool continues(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// How many bytes follow a lead byte in a sequence; 0 for a byte that leads none.
std::size_t followersOf(std::uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return 1;
    if (byte >= 0xE0 && byte <= 0xEF) return 2;
    if (byte >= 0xF0 && byte <= 0xF4) return 3;
    return 0;
}

std::uint8_t byteAt(std::string_view text, std::size_t at) { return static_cast<std::uint8_t>(text[at]); }

// The length of the sequence that starts at text[at], or 0 when none does.
std::size_t sequenceAt(std::string_view text, std::size_t at) {
    const std::size_t followers = followersOf(byteAt(text, at));
    if (followers == 0 || text.size() - at <= followers) return 0;
    for (std::size_t next = at + 1; next <= at + followers; ++next) {
        if (!continues(byteAt(text, next))) return 0;
    }
    return followers + 1;
}

// The follower byte of a sequence led by lead, uppercased.
std::uint8_t upcaseFollower(std::uint8_t lead, std::uint8_t follower) {
    const bool latin1Small = lead == 0xC3 && follower >= 0xA0 && follower <= 0xBE && follower != 0xB7;
    return latin1Small ? static_cast<std::uint8_t>(follower - 0x20) : follower;
}

constexpr std::uint64_t everyByte = 0x0101010101010101;

// Eight bytes below 80h: those from a to z lose their 20h bit. Each byte's sum stays below
// 100h, so no carry crosses into the next.
std::uint64_t upcaseAsciiWord(std::uint64_t word) {
    const std::uint64_t fromA = word + everyByte * (0x80 - 'a');
    const std::uint64_t pastZ = word + everyByte * (0x80 - 'z' - 1);
    const std::uint64_t lower = fromA & ~pastZ & everyByte * 0x80;
    return word ^ (lower >> 2);
}

}  // namespace

const std::array<std::uint8_t, 256>& upcaseTable() { return table; }

std::string upcaseText(std::string_view text) {
    std::string result;
    upcaseTextInto(text, result);
    return result;
}

void upcaseTextInto(std::string_view text, std::string& result) {
    result.assign(text);
    // Eight bytes at a time while they are all below 80h, as in most names: no sequence starts
    // there, and only a to z change.
    std::size_t at = 0;
    for (; at + sizeof(std::uint64_t) <= text.size(); at += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, sizeof word);
        if ((word & everyByte * 0x80) != 0) break;
        word = upcaseAsciiWord(word);
        std::memcpy(result.data() + at, &word, sizeof word);
    }
    while (at < text.size()) {
        const std::size_t length = sequenceAt(text, at);
        if (length == 0) {
            result[at] = static_cast<char>(table[byteAt(text, at)]);
            ++at;
            continue;
        }
        for (std::size_t next = at + 1; next < at + length; ++next) {
            result[next] = static_cast<char>(upcaseFollower(byteAt(text, at), byteAt(text, next)));
        }
        at += length;
    }
}

std::uint8_t upcaseByteAt(std::string_view text, std::size_t at) {
    const std::uint8_t byte = byteAt(text, at);
    if (!continues(byte)) return table[byte];
    // A follower's lead is the nearest byte before it that is no follower, at most three back.
    for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
        const std::uint8_t before = byteAt(text, at - back);
        if (continues(before)) continue;
        return back < sequenceAt(text, at - back) ? upcaseFollower(before, byte) : table[byte];
    }
    return table[byte];
}

}  // namespace gleaner
