#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gleaner {

// DOS name handling as plain text work: no call here touches the file system.

// The longest name the file services take; longer names are cut to it.
inline constexpr std::size_t longestDosName = 255;

// A DOS name taken apart.
struct DosName {
    std::optional<char> drive;            // the drive letter, uppercase, when the name gives one
    bool fromRoot = false;                // a leading separator: starts at the root of the drive
    std::vector<std::string> components;  // between separators; empty components are dropped
    bool endsInSeparator = false;         // a trailing separator ("C:\DOS\")
    bool operator==(const DosName&) const = default;
};

// Splits a name at backslashes and slashes, after an optional drive letter and colon.
DosName parseDosName(std::string_view name);

// A name of a file to open or make, taken apart once.
struct FileName {
    std::string_view text;  // cut to the longest name the services take
    DosName parsed;
    bool namesDevice = false;  // its last component is a DOS device name (see isDeviceName)
};

// The name cut, refused as refuseBadFileName refuses it, and taken apart.
FileName parseFileName(std::string_view name);

// The name cut to the longest name the services take.
std::string_view cutDosName(std::string_view name);
// What follows the name's drive and its last separator: its last component as parseDosName
// takes it, or empty text where it ends in a separator.
std::string_view lastComponent(std::string_view name);

// Whether the text holds "*" or "?".
bool hasWildcard(std::string_view text);

// Applies components to a directory's components: "." stays, ".." goes up, anything else goes
// down. Above the first component ".." stays at the root, or, given levelsUp (for a directory
// below another whose parents are not among the components), is counted there. known, the
// count of leading components already checked against the host, shrinks to what is left of them.
void applyComponents(std::vector<std::string>& directory, std::size_t& known,
                     const std::vector<std::string>& components, std::size_t* levelsUp = nullptr);

// "C:\" followed by the components joined with backslashes; only the root ends in "\".
std::string directoryText(char drive, const std::vector<std::string>& components);

// Whether two names are equal when a to z count as A to Z.
bool equalIgnoringCase(std::string_view left, std::string_view right);

// Whether left comes before right when a to z count as A to Z: names equal so stand together
// in list order.
bool foldedBefore(std::string_view left, std::string_view right);

// The order of a directory search: by name without regard to case, ties in byte order.
bool listsBefore(std::string_view left, std::string_view right);
// The name's first eight bytes, a to z as A to Z, as one number in their order (a shorter name
// padded with zero bytes): names whose numbers differ are in that order by listsBefore too, so
// most comparisons of a sort need not look at the names.
std::uint64_t listOrderPrefix(std::string_view name);

// Whether name matches a DOS pattern: "*" any run of characters, "?" exactly one, without
// regard to case; a pattern ending in ".*" also matches what its part before ".*" matches,
// so "*.*" matches every name and "README.*" matches README; a pattern ending in "." matches
// the names without an extension that its part before the dots matches ("*." or "NOEXT.").
bool matchesPattern(std::string_view pattern, std::string_view name);

// The component without the dots that end it ("NOTES." is NOTES); "." and ".." stay as they are.
std::string_view withoutTrailingDots(std::string_view component);

// Whether a component without wildcards names a host entry, without regard to case: a component
// ending in dots names the entry that has no extension ("NOEXT." names noext).
bool namesEntry(std::string_view component, std::string_view entry);

// Of the entries that a component names (see namesEntry), the one a lookup takes: its exact
// spelling when that is among them, else the first in search order; empty when there are none.
std::string chosenEntry(std::string_view component, const std::vector<std::string>& entries);
// Whether that lookup takes entry rather than chosen, another entry the component names.
bool takenBefore(std::string_view component, std::string_view entry, std::string_view chosen);

// Whether a last component names a DOS device (CON, PRN, AUX, NUL, COM1-4, LPT1-3) in any
// case, with or without an extension, or followed by a colon ("NUL:"). Such a name means the
// device only where the directory holds no host entry of that name.
bool isDeviceName(std::string_view component);

// Refuses an empty name or one holding "*" or "?" with error 64, as DOS does before it looks
// at the disk.
void refuseBadFileName(std::string_view name);

// Refuses, before the file system is asked, a name the program never opens: the names
// refuseBadFileName refuses, and one whose first five characters, a to z counting as A to Z,
// are NULL: KYBD: SCRN: CONS: LPT1: LPT2: LPT3: COM1: COM2: COM3: COM4: (error 54).
void refuseUnopenableName(std::string_view name);

// Whether a host entry name can be reached by a DOS name: no separator or wildcard in it, no
// drive-like start, and not refused by refuseUnopenableName (com1:x). One named like a device
// (aux.c) is reached too: it is a file.
bool reachableByDosName(std::string_view hostName);

// Drive map from "D=/mnt/data;E=/srv/old": letters in any case, stored uppercase; entries
// without a letter, "=" and a path are ignored, and so is C, which is always the host root.
std::map<char, std::string> parseDriveSetting(std::string_view setting);

}  // namespace gleaner
