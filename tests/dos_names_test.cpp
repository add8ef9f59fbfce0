/*
 * Checks the rules for DOS names as plain functions on text, without touching the host's files. A
 * name is split into drive and components, the components are applied to a directory, and
 * patterns, device names and search order are decided on single names. Most tests run a table of
 * cases, with a trace naming the failing row. The order of names is also compared with a slow
 * definition over many generated pairs.
 */
#include "platform/dos/dos_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gleaner {
namespace {

using Components = std::vector<std::string>;

// The values of expected are, in order: the drive letter if there is one, whether the name starts
// at a root, its components, and whether it ends in a separator. "C:\" has both flags set, as its
// one separator is first and last.
struct ParseCase {
    const char* name;
    DosName expected;
};

TEST(DosNames, ParseTable) {
    // A drive is a single letter before a colon, answered in upper case, so "1:x" and "ab:c" stay
    // whole components. Repeated separators count as one. "." and ".." are kept as they are, since
    // resolving them is the work of applyComponents.
    const std::vector<ParseCase> cases = {
        {"", {std::nullopt, false, {}, false}},
        {"FILE.TXT", {std::nullopt, false, {"FILE.TXT"}, false}},
        {"c:file.txt", {'C', false, {"file.txt"}, false}},
        {"C:\\", {'C', true, {}, true}},
        {"C:", {'C', false, {}, false}},
        {"d:\\dos\\x.bas", {'D', true, {"dos", "x.bas"}, false}},
        {"\\DIR\\", {std::nullopt, true, {"DIR"}, true}},
        {"sub/deeper\\name", {std::nullopt, false, {"sub", "deeper", "name"}, false}},
        {"a\\\\b", {std::nullopt, false, {"a", "b"}, false}},
        {"..\\.\\x", {std::nullopt, false, {"..", ".", "x"}, false}},
        {"my notes.v2.txt", {std::nullopt, false, {"my notes.v2.txt"}, false}},
        {"1:x", {std::nullopt, false, {"1:x"}, false}},
        {"ab:c", {std::nullopt, false, {"ab:c"}, false}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseDosName(row.name), row.expected);
    }
}

TEST(DosNames, CutsAt255) {
    const std::string longName(300, 'a');
    EXPECT_EQ(cutDosName(longName).size(), 255u);
    EXPECT_EQ(cutDosName("short"), "short");
}

// known counts the leading components already checked. Going up can lower it, but adding a
// component never raises it: from home, user with 2 known, ".." leaves home and 1, and "x" then
// joins as an unchecked second component.
struct ApplyCase {
    const char* label;
    Components start;
    std::size_t known;
    Components steps;
    Components expected;
    std::size_t expectedKnown;
};

TEST(DosNames, ApplyComponentsTable) {
    const std::vector<ApplyCase> cases = {
        {"down", {"home"}, 1, {"user", "x"}, {"home", "user", "x"}, 1},
        {"dot stays", {"home"}, 1, {".", "x"}, {"home", "x"}, 1},
        {"dot dot goes up into checked part", {"home", "user"}, 2, {"..", "x"}, {"home", "x"}, 1},
        {"never above the root", {}, 0, {"..", "..", "x"}, {"x"}, 0},
        {"up over a new component", {"a"}, 1, {"b", "..", "c"}, {"a", "c"}, 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        Components directory = row.start;
        std::size_t known = row.known;
        applyComponents(directory, known, row.steps);
        EXPECT_EQ(directory, row.expected);
        EXPECT_EQ(known, row.expectedKnown);
    }
}

// Below a directory whose parents are not among the components, ".." above the first one is
// counted rather than lost.
TEST(DosNames, ApplyComponentsCountsLevelsAboveARelativeDirectory) {
    Components directory = {"a"};
    std::size_t known = 1;
    std::size_t levelsUp = 0;
    // The first ".." removes a and brings known to 0. The next two find nothing to remove and make
    // levelsUp 2. Then b and c are added, and the last ".." takes c away again without counting a
    // level.
    applyComponents(directory, known, {"..", "..", "..", "b", "c", ".."}, &levelsUp);
    EXPECT_EQ(directory, Components{"b"});
    EXPECT_EQ(known, 0u);
    EXPECT_EQ(levelsUp, 2u);
}

TEST(DosNames, DirectoryText) {
    // The root alone keeps its closing backslash.
    EXPECT_EQ(directoryText('C', {}), "C:\\");
    EXPECT_EQ(directoryText('C', {"home", "user", "notes"}), "C:\\home\\user\\notes");
    EXPECT_EQ(directoryText('D', {"x"}), "D:\\x");
}

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(DosNames, PatternTable) {
    // Letters match without regard to case in ASCII only, so byte E9 does not match C9. "?" needs
    // exactly one character. A closing ".*" also matches a name without an extension, and a
    // closing dot asks for a name that has none, unless the name itself ends in that dot, as
    // "odd." does.
    const std::vector<MatchCase> cases = {
        {"*.*", "readme", true},
        {"*.*", "a.b.c", true},
        {"*.*", ".hidden", true},
        {"*", "anything at all", true},
        {"*.TXT", "notes.txt", true},
        {"*.TXT", "notes.txt.bak", false},
        {"*.txt", "NOTES.TXT", true},
        {"*.TXT", "txt", false},
        {"*.TXT", ".Txt", true},
        {"*", "", true},
        {"*\xE9", "X\xC9", false},
        {"?.TXT", "a.txt", true},
        {"?.TXT", "ab.txt", false},
        {"?.TXT", ".txt", false},
        {"A*B*C", "aXXbYYc", true},
        {"A*B*C", "aXXbYYcD", false},
        {"A*B*C", "abcabc", true},
        {"README.*", "README", true},
        {"README.*", "readme.md", true},
        {"README.*", "README2", false},
        {"DATA?.*", "data1", true},
        {"MY NOTES*", "my notes.v2.txt", true},
        {"FILE.TXT", "file.TXT", true},
        {"FILE.TXT", "file.txt2", false},
        {"\xC4*", "\xC4x", true},
        {"\x84*", "\x8E", false},
        {"**a", "a", true},
        {"*.", "noext", true},
        {"*.", "a.txt", false},
        {"*.", ".hidden", false},
        {"NOEXT.", "noext", true},
        {"NOEXT.", "noext.txt", false},
        {"NOEXT..", "noext", true},
        {"N?EXT.", "noext", true},
        {"ODD.", "odd.", true},
        {"", "", true},
        {"", "a", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.pattern) + " against " + row.name);
        EXPECT_EQ(matchesPattern(row.pattern, row.name), row.matches);
    }
}

TEST(DosNames, PatternOnLongNamesStaysFast) {
    // A backtracking matcher without a remembered star takes exponential time here.
    const std::string name(200, 'a');
    // The name holds no b, so every way to share out the letters among the stars is bound to fail,
    // which is the costliest case.
    EXPECT_FALSE(matchesPattern("*a*a*a*a*a*a*a*a*a*a*a*a*b", name));
}

struct DeviceCase {
    const char* component;
    bool device;
};

TEST(DosNames, DeviceTable) {
    // The part before the first dot decides, in any case. One closing colon is accepted, but
    // nothing may follow it. COM5 and LPT4 lie just beyond the numbers that count, and a trailing
    // blank makes another name.
    const std::vector<DeviceCase> cases = {
        {"NUL", true},      {"nul", true},   {"Nul.txt", true}, {"CON", true},    {"con.log.old", true},
        {"PRN", true},      {"AUX", true},   {"COM1", true},    {"com4", true},   {"LPT1", true},
        {"lpt3.x", true},   {"COM5", false}, {"LPT4", false},   {"COM", false},   {"NULL", false},
        {"CONSOLE", false}, {"xnul", false}, {".nul", false},   {"NUL ", false},  {"", false},
        {"NUL:", true},     {"aux:", true},  {"NUL:x", false},  {"NUL::", false}, {":", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.component);
        EXPECT_EQ(isDeviceName(row.component), row.device);
    }
}

// A host name is out of reach where DOS would read it differently: a backslash separates, a star
// or question mark is a wildcard, and a letter with a colon is a drive. Device names stay
// reachable, because a host entry of that name is preferred to the device.
TEST(DosNames, ReachableHostNames) {
    EXPECT_TRUE(reachableByDosName("notes.txt"));
    EXPECT_TRUE(reachableByDosName("my notes:2"));
    EXPECT_FALSE(reachableByDosName("a\\b"));
    EXPECT_FALSE(reachableByDosName("star*"));
    EXPECT_FALSE(reachableByDosName("what?"));
    EXPECT_FALSE(reachableByDosName("d:x"));
    EXPECT_TRUE(reachableByDosName("nul.txt"));
    EXPECT_TRUE(reachableByDosName("AUX"));
    EXPECT_FALSE(reachableByDosName("com1:x"));
    EXPECT_FALSE(reachableByDosName("Null:"));
}

// A wildcard at each place of names up to three words long, among the bytes next to '*' and
// '?' and their high-bit twins, which a test of a word at a time could take for them.
TEST(DosNames, WildcardAtAnyPlace) {
    // '*' is 2A and '?' is 3F, so the neighbours are 29, 2B, 3E and 40, and the twins with the
    // high bit set are AA and BF.
    const std::string near = std::string(")+>@\xAA\xBF\x80\x01", 8);
    // With words of eight bytes, 24 covers three whole words and every shorter remainder. Length 0
    // checks just that an empty name has no wildcard.
    for (std::size_t length = 0; length <= 24; ++length) {
        std::string name;
        for (std::size_t i = 0; i < length; ++i) name += near[i % near.size()];
        EXPECT_FALSE(hasWildcard(name)) << length;
        for (std::size_t at = 0; at < length; ++at) {
            for (const char wildcard : {'*', '?'}) {
                std::string marked = name;
                marked[at] = wildcard;
                EXPECT_TRUE(hasWildcard(marked)) << length << " " << at << " " << wildcard;
            }
        }
    }
}

TEST(DosNames, SearchOrderIgnoresCaseThenBytes) {
    std::vector<std::string> names{"b.txt", "A.TXT", "a.txt", "C", "a", "_x", "Ab"};
    std::sort(names.begin(), names.end(),
              [](const std::string& left, const std::string& right) { return listsBefore(left, right); });
    // Folding goes to upper case, which puts '_' (5F) after the letters; folded to lower case it
    // would come before them. "A.TXT" and "a.txt" fold to the same text, so their own bytes settle
    // it, 'A' before 'a'.
    EXPECT_EQ(names, (Components{"a", "A.TXT", "a.txt", "Ab", "b.txt", "C", "_x"}));
    // std::sort needs a strict order, in which no name comes before itself.
    EXPECT_FALSE(listsBefore("same", "same"));

    // Every pair of short names over a few letters, against the order's definition.
    const auto definition = [](std::string_view left, std::string_view right) {
        const auto fold = [](std::string_view text) {
            std::string folded(text);
            for (char& c : folded) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            return folded;
        };
        // string_view compares bytes as unsigned, so E9 sorts after the ASCII letters even where
        // char is signed.
        if (fold(left) != fold(right)) return fold(left) < fold(right);
        return left < right;
    };
    std::vector<std::string> all{""};
    // Each round adds five names made from an earlier one, so the list grows as 1, 6, 11 and stops
    // at 801. It holds every name of up to four of these letters, 781 in all, and twenty of five.
    for (std::size_t start = 0; all.size() < 800; ++start) {
        for (const char c : {'a', 'A', 'b', '_', '\xE9'}) all.push_back(all[start] + c);
    }
    for (const std::string& left : all) {
        for (const std::string& right : all) {
            ASSERT_EQ(listsBefore(left, right), definition(left, right)) << left << " " << right;
        }
    }

    // The prefix number never orders two names against listsBefore.
    for (const std::string& left : all) {
        for (const std::string& right : all) {
            // Just a smaller prefix promises anything. Equal prefixes leave the question to
            // listsBefore, and a greater one is covered when the loops reach the pair the other
            // way round.
            if (listOrderPrefix(left) < listOrderPrefix(right)) {
                ASSERT_TRUE(listsBefore(left, right)) << left << " " << right;
            }
        }
    }
}

TEST(DosNames, DriveSettingTable) {
    // Entries that are empty, lack a path or do not start with a letter are dropped without harm
    // to their neighbours. C is dropped too, since it cannot be mapped. A relative path is kept as
    // written.
    const auto drives = parseDriveSetting("d=/mnt/data;E=/srv/old;C=/nope;;x;7=/a;F=;G=relative/dir");
    const std::map<char, std::string> expected{{'D', "/mnt/data"}, {'E', "/srv/old"}, {'G', "relative/dir"}};
    EXPECT_EQ(drives, expected);
    EXPECT_TRUE(parseDriveSetting("").empty());
}

}  // namespace
}  // namespace gleaner
