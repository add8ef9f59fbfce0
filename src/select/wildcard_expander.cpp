#include "select/wildcard_expander.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "common/run_error.h"
#include "scan/file_walk.h"

namespace gleaner {

namespace {

// The directory a pattern with a drive names: everything before its last separator, or the
// root of the current drive when that part is a bare drive ("C:\*.TXT"). A slash separates as
// a backslash does, and shows as one: "C:/SRC/*.CPP" gives the headers of "C:\SRC\*.CPP".
std::string drivePatternDirectory(std::string_view pattern) {
    const auto lastSeparator = pattern.find_last_of("\\/");
    if (lastSeparator == std::string_view::npos) throw RunError{errors::invalidArgument, std::string(pattern)};
    std::string directory(pattern.substr(0, lastSeparator));
    std::replace(directory.begin(), directory.end(), '/', '\\');
    if (!directory.empty() && directory.back() == ':') directory = "\\";
    return directory;
}

}  // namespace

WildcardExpander::WildcardExpander(const RunState& state, BlockScanner& scanner, DosServices& dos)
    : state_(state), scanner_(scanner), dos_(dos) {}

void WildcardExpander::scanPattern(std::string_view pattern) {
    // The search comes before any change of directory, so a relative pattern is found where
    // the user stood; the services keep the searched directory for the opens below.
    std::string name = dos_.findFirst(pattern, SearchAttributes::normalAndHidden);

    std::string patternDirectory;
    if (pattern.find(':') != std::string_view::npos) {
        patternDirectory = drivePatternDirectory(pattern);
        dos_.changeDirectory(patternDirectory);
    }

    // The file found is the file scanned, whatever the current directory now is.
    FileWalk walk(scanner_, state_);
    // The next name is asked for only when it is wanted: a name opened just after the search
    // found it needs no second lookup.
    bool firstName = true;
    walk.scanAll([&](bool) -> std::optional<WalkFile> {
        if (!firstName) name = dos_.findNext();
        firstName = false;
        if (name.empty()) return std::nullopt;
        return WalkFile{name, {}, OpenBase::lastSearchDirectory, {}, patternDirectory};
    });

    // The very directory the run started in, however long its name.
    dos_.returnToStartDirectory();
}

}  // namespace gleaner
