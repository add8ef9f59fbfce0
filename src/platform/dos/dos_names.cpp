/*
 * Splits, compares and matches DOS names held as text and orders host entry names, without asking
 * the file system. Case is folded in one place, so equality, patterns, device names and sort order
 * agree on which letters are the same. A name to open is cut first, then refused if bad, then
 * split into drive and components, and only then tested for a device. Matching and lookup share
 * one rule for trailing dots. The views handed back point into the caller's text, which must
 * outlive them.
 */
#include "platform/dos/dos_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "common/run_error.h"

namespace gleaner {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only a to z fold: the host's bytes above 7Fh are compared as they are.
char foldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Each is three or four characters long, and the length test in isDeviceName relies on that: a
// longer name added here would never match.
constexpr std::array<std::string_view, 11> deviceNames{
    "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3",
};

// Names that DOS takes for its devices whatever follows them: never opened.
bool startsWithDevicePrefix(std::string_view name) {
    static constexpr std::array<std::string_view, 11> devicePrefixes{
        "NULL:", "KYBD:", "SCRN:", "CONS:", "LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:", "COM3:", "COM4:"};
    // Every one ends in a colon at the fifth place: the test of most names ends there.
    if (name.size() < 5 || name[4] != ':') return false;
    const std::string_view head = name.substr(0, 5);
    return std::any_of(devicePrefixes.begin(), devicePrefixes.end(),
                       [head](std::string_view prefix) { return equalIgnoringCase(prefix, head); });
}

// "*" and "?" matching with one remembered star: linear for each star retry, never exponential.
bool matchesWildcards(std::string_view pattern, std::string_view name) {
    // "*.TXT" and the like, most patterns: the name's end is all there is to compare.
    if (!pattern.empty() && pattern.front() == '*' && !hasWildcard(pattern.substr(1))) {
        // The size test comes first because the subtraction would wrap for a name shorter than the
        // tail: ".TXT" against "A" gives no match.
        const std::string_view tail = pattern.substr(1);
        return name.size() >= tail.size() && equalIgnoringCase(name.substr(name.size() - tail.size()), tail);
    }
    std::size_t p = 0;
    std::size_t n = 0;
    // Where the last star stands, and in starName the first name byte it has not swallowed. "A*BC"
    // on "ABABC": the star first takes nothing, B matches, C fails on the second A; the star then
    // takes "B", next "BA", and "BC" fits the rest.
    std::size_t starAt = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        // Tested before the plain comparison, so a "*" in the pattern is a wildcard even where the
        // name itself holds a "*".
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || foldCase(pattern[p]) == foldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++starName;
        } else {
            // With no star behind it, a mismatch cannot be mended by trying another length.
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Only stars may be left once the name is used up, since they can stand for nothing; a "?"
    // left over still needs a byte.
    return p == pattern.size();
}

}  // namespace

DosName parseDosName(std::string_view name) {
    DosName parsed;
    // The drive goes first, so that fromRoot is judged on what follows it: "C:\X" starts at the
    // root, "C:X" does not. In "1:X" there is no drive, and the colon stays in the component.
    if (name.size() >= 2 && name[1] == ':' && isLetter(name[0])) {
        parsed.drive = foldCase(name[0]);
        name.remove_prefix(2);
    }
    parsed.fromRoot = !name.empty() && isSeparator(name.front());
    // A lone "\" sets both flags and leaves no components.
    parsed.endsInSeparator = !name.empty() && isSeparator(name.back());
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        if (end > start) parsed.components.emplace_back(name.substr(start, end - start));
        // Steps over the separator, or past the end of the text, which ends the loop. "A\\B" gives
        // an empty stretch between its separators, and that is dropped above.
        start = end + 1;
    }
    return parsed;
}

std::string_view cutDosName(std::string_view name) { return name.substr(0, std::min(name.size(), longestDosName)); }

std::string_view lastComponent(std::string_view name) {
    if (name.size() >= 2 && name[1] == ':' && isLetter(name[0])) name.remove_prefix(2);
    std::size_t start = name.size();
    while (start > 0 && !isSeparator(name[start - 1])) --start;
    return name.substr(start);
}

FileName parseFileName(std::string_view name) {
    FileName file;
    // Cut before it is checked: a wildcard beyond the longest length is gone by then and refuses
    // nothing. text remains a view of the caller's name.
    file.text = cutDosName(name);
    refuseBadFileName(file.text);
    file.parsed = parseDosName(file.text);
    const DosName& parsed = file.parsed;
    // A trailing separator makes the last component a directory, so "NUL\" is not taken as the
    // device.
    file.namesDevice = !parsed.endsInSeparator && !parsed.components.empty() && isDeviceName(parsed.components.back());
    return file;
}

// A scan of the bytes, not find_first_of: that looks each byte up in the set with a call.
bool hasWildcard(std::string_view text) {
    // Eight bytes at a time: every file of a walk is asked about, and every entry of its listing.
    constexpr std::uint64_t everyByte = 0x0101010101010101;
    // A byte equal to c becomes zero under the exclusive or. Taking 1 from each byte then sets the
    // top bit of a zero byte, 00h to FFh, and "& ~differs" drops bytes whose top bit was set
    // before. A borrow can mark a wrong byte only above a real zero, so the yes or no is still
    // exact.
    const auto holdsByte = [](std::uint64_t word, char c) {
        const std::uint64_t differs = word ^ (everyByte * static_cast<unsigned char>(c));
        return ((differs - everyByte) & ~differs & everyByte * 0x80) != 0;
    };
    std::size_t at = 0;
    for (; at + sizeof(std::uint64_t) <= text.size(); at += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        // Copied, since the text may start at an address not aligned for a 64-bit read.
        std::memcpy(&word, text.data() + at, sizeof word);
        if (holdsByte(word, '*') || holdsByte(word, '?')) return true;
    }
    // The last bytes, seven at most, which must not be read as a full word past the end of the
    // text.
    for (; at < text.size(); ++at) {
        if (text[at] == '*' || text[at] == '?') return true;
    }
    return false;
}

void refuseBadFileName(std::string_view name) {
    if (name.empty() || hasWildcard(name)) throw RunError{errors::badFileName, std::string(name)};
}

void refuseUnopenableName(std::string_view name) {
    // Goes first, so "NULL:*" is reported as a bad file name and not as a bad mode.
    refuseBadFileName(name);
    if (startsWithDevicePrefix(name)) throw RunError{errors::badFileMode, std::string(name)};
}

void applyComponents(std::vector<std::string>& directory, std::size_t& known,
                     const std::vector<std::string>& components, std::size_t* levelsUp) {
    for (const auto& component : components) {
        if (component == ".") continue;
        if (component == "..") {
            if (!directory.empty()) {
                directory.pop_back();
            } else if (levelsUp != nullptr) {
                ++*levelsUp;
            }
            // Lowered at once, because a later push can bring the size back. From {A, B} with
            // known 2, "..\C" gives {A, C} and known 1, so C is still checked against the host.
            known = std::min(known, directory.size());
            continue;
        }
        directory.push_back(component);
    }
}

std::string directoryText(char drive, const std::vector<std::string>& components) {
    std::string text{drive, ':'};
    if (components.empty()) return text + '\\';
    for (const auto& component : components) {
        text += '\\';
        text += component;
    }
    return text;
}

bool equalIgnoringCase(std::string_view left, std::string_view right) {
    // Given both ends, std::equal also answers false for names of different length.
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return foldCase(a) == foldCase(b); });
}

bool foldedBefore(std::string_view left, std::string_view right) {
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        // Compared unsigned, so that bytes above 7Fh come after the letters even where char is
        // signed.
        return static_cast<unsigned char>(foldCase(a)) < static_cast<unsigned char>(foldCase(b));
    });
}

// One pass: the first difference without regard to case decides; names equal so, the first
// difference in bytes.
bool listsBefore(std::string_view left, std::string_view right) {
    const std::size_t common = std::min(left.size(), right.size());
    int byteOrder = 0;
    for (std::size_t i = 0; i < common; ++i) {
        if (left[i] == right[i]) continue;
        const auto leftFolded = static_cast<unsigned char>(foldCase(left[i]));
        const auto rightFolded = static_cast<unsigned char>(foldCase(right[i]));
        if (leftFolded != rightFolded) return leftFolded < rightFolded;
        // Only the first difference in case is kept, and it counts only if nothing else differs.
        // "README" comes before "readme" because R is 52h and r is 72h.
        if (byteOrder == 0) {
            byteOrder = static_cast<unsigned char>(left[i]) < static_cast<unsigned char>(right[i]) ? -1 : 1;
        }
    }
    // Length outranks case: "a" comes before "AB", though 61h is above 41h.
    if (left.size() != right.size()) return left.size() < right.size();
    // Equal names answer false, as a sort needs of its comparison.
    return byteOrder < 0;
}

std::uint64_t listOrderPrefix(std::string_view name) {
    std::uint64_t prefix = 0;
    for (std::size_t at = 0; at < 8; ++at) {
        const char c = at < name.size() ? foldCase(name[at]) : '\0';
        // The first byte ends up highest: "ab" gives 4142000000000000h. Equal numbers settle
        // nothing, and the names themselves must then be compared.
        prefix = prefix << 8 | static_cast<unsigned char>(c);
    }
    return prefix;
}

std::string_view withoutTrailingDots(std::string_view component) {
    if (component == "." || component == "..") return component;
    const std::size_t last = component.find_last_not_of('.');
    // A component of dots alone, such as "...", is returned whole, so the result is empty only for
    // empty text.
    return last == std::string_view::npos ? component : component.substr(0, last + 1);
}

bool matchesPattern(std::string_view pattern, std::string_view name) {
    if (matchesWildcards(pattern, name)) return true;
    // DOS reads "NAME.*" as any extension, none included.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
        // "README.*" fails on README above for want of a dot, and matches here as "README".
        return matchesWildcards(pattern.substr(0, pattern.size() - 2), name);
    }
    // And "NAME." as no extension at all, so "*." selects the names without one.
    const std::string_view bare = withoutTrailingDots(pattern);
    // A shorter bare form means that the pattern ended in dots. The name must hold no dot: "*."
    // becomes "*", which would otherwise take every name.
    return bare.size() < pattern.size() && name.find('.') == std::string_view::npos && matchesWildcards(bare, name);
}

bool namesEntry(std::string_view component, std::string_view entry) {
    // The full spelling is tried first, so a host entry that really ends in a dot is still found.
    if (equalIgnoringCase(component, entry)) return true;
    const std::string_view bare = withoutTrailingDots(component);
    return bare.size() < component.size() && entry.find('.') == std::string_view::npos &&
           equalIgnoringCase(bare, entry);
}

std::string chosenEntry(std::string_view component, const std::vector<std::string>& entries) {
    const std::string* chosen = nullptr;
    for (const std::string& entry : entries) {
        // For "Readme" among README, readme and Readme: README is taken, readme sorts after it,
        // and Readme replaces it as the exact spelling.
        if (chosen == nullptr || takenBefore(component, entry, *chosen)) chosen = &entry;
    }
    return chosen == nullptr ? std::string() : *chosen;
}

bool takenBefore(std::string_view component, std::string_view entry, std::string_view chosen) {
    // An exact spelling once chosen gives way to nothing, so the order of the entries does not
    // matter.
    if (chosen == component) return false;
    return entry == component || listsBefore(entry, chosen);
}

bool isDeviceName(std::string_view component) {
    // Up to the first dot, not the last: "aux.tar.gz" is judged by "aux".
    std::string_view base = component.substr(0, component.find('.'));
    // "NUL:" names the device as "NUL" does.
    if (base.size() == component.size() && !base.empty() && base.back() == ':') base.remove_suffix(1);
    if (base.size() != 3 && base.size() != 4) return false;
    return std::any_of(deviceNames.begin(), deviceNames.end(),
                       [base](std::string_view device) { return equalIgnoringCase(base, device); });
}

bool reachableByDosName(std::string_view hostName) {
    // parseDosName would split the name at a backslash, and a wildcard is refused before any open.
    if (hasWildcard(hostName) || hostName.find('\\') != std::string_view::npos) return false;
    if (hostName.size() >= 2 && hostName[1] == ':' && isLetter(hostName[0])) return false;
    // A search that found com1:x would end its walk at the refusal of the open.
    return !startsWithDevicePrefix(hostName);
}

std::map<char, std::string> parseDriveSetting(std::string_view setting) {
    std::map<char, std::string> drives;
    while (!setting.empty()) {
        const std::size_t end = std::min(setting.find(';'), setting.size());
        std::string_view entry = setting.substr(0, end);
        // The last entry has no ";" after it; the smaller count keeps the cut within the text.
        setting.remove_prefix(std::min(end + 1, setting.size()));
        if (entry.size() < 3 || entry[1] != '=' || !isLetter(entry[0])) continue;
        const char letter = foldCase(entry[0]);
        if (letter == 'C') continue;
        // Where a letter is given twice, the later path replaces the earlier one.
        drives[letter] = std::string(entry.substr(2));
    }
    return drives;
}

}  // namespace gleaner
