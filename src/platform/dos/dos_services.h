#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_identity.h"
#include "platform/dos/dos_types.h"
#include "platform/dos/kept_listings.h"
#include "platform/dos/listing_order.h"
#include "platform/dos/open_files.h"

namespace gleaner {

// Names given to these services are DOS names: an optional drive letter and colon, then
// components separated by backslashes (a "/" separates too). Every failure is thrown as a
// RunError carrying its DOS error number; nothing here writes to the screen.

class HostFiles;
class OffsetFile;
struct DosName;

// A directory as these services hold it: the host names of its components below a drive's host
// root, or, without a root, below the process's working directory, which the program never
// changes. Host paths are built relative to the working directory, so that a working directory
// deeper than any host path can name (PATH_MAX) is searched too.
struct HostPlace {
    std::string hostRoot;      // empty: the process's working directory
    std::size_t levelsUp = 0;  // ".." steps from the working directory, before the components
    std::vector<std::string> components;
};

// The DOS file, directory and process services over the host file system.
// C: is the host root and the current drive; other drives come from a drive map.
class DosServices {
public:
    // drives maps further drive letters ('D'...) to host directories; C: is always "/".
    // The current directory of C: starts as the process's working directory.
    explicit DosServices(const std::map<char, std::string>& drives = {});
    ~DosServices();
    DosServices(const DosServices&) = delete;
    DosServices& operator=(const DosServices&) = delete;

    // Drive map from a GLEANER_DRIVES text such as "D=/mnt/data;E=/srv/old"; bad entries are ignored.
    static std::map<char, std::string> drivesFromSetting(std::string_view setting);

    // "C:\" and the path of the current drive's current directory; only a root ends in "\".
    std::string currentDirectory();
    // Sets the current directory of the drive the path names (else of the current drive).
    void changeDirectory(std::string_view path);
    // Keeps the current directory of the current drive as the start directory, the one the
    // run returns to; raises error 76 when the working directory it lies in no longer exists.
    // The return never goes through its name, which may be longer than any name the services take.
    void markStartDirectory();
    // Makes the start directory the current directory of the current drive again.
    void returnToStartDirectory();

    // The first name matching pattern, or empty text when nothing matches; starts a new search.
    // A pattern finds regular files (and links to them) only; a name without wildcards finds a
    // FIFO or a disk too (a link such as \DEV\STDIN to a pipe included), since the user named it,
    // and of look-alikes (README, readme) only the one entry that an open of the name takes.
    // Asked again for the last search's pattern and attributes, with no file created in the
    // directory it read and no directory changed through these services since, it starts over
    // the names found then, without reading the directory again.
    std::string findFirst(std::string_view pattern, SearchAttributes attributes);
    // The next name of the same search, or empty text at its end.
    std::string findNext();
    // Whether findFirst would find a name, asked without sorting what it finds; the search in
    // progress stays as it was.
    bool findsAny(std::string_view pattern, SearchAttributes attributes);
    // Whether findsAny(name, attributes) finds the file that hostPathToOpen gave for name,
    // hostPath, given that it is a regular file there: the existence test of a name read ahead,
    // without a lookup.
    static bool findsOpenedEntry(std::string_view name, SearchAttributes attributes, std::string_view hostPath);

    FileNumber openExisting(std::string_view name, FileAccess access, OpenBase base = OpenBase::currentDirectory);
    // Opens for appending the file the name finds, in whatever case, or creates it empty; a
    // file is never emptied (another run may have made it since this one found it missing).
    FileNumber createFile(std::string_view name);
    // Writes into path (its storage kept) the host path that openExisting(name, readOnly, base)
    // would open now, for another thread to open ahead of time, as long as that thread opens it
    // only as a regular file: in a directory where the names before it were found as spelled,
    // a name's exact spelling is given without asking; false for a device name or a name the
    // open would refuse.
    // listedRegular tells whether the last search or a kept listing listed it as a regular file.
    bool hostPathToOpen(std::string_view name, OpenBase base, std::string& path, bool& listedRegular);

    // The open files: reading, writing and closing what the services opened.
    OpenFiles& files();

private:
    using Place = HostPlace;
    struct Drive {
        std::string hostRoot;
        Place current;
    };
    struct Search {
        ListingOrder names;
        std::size_t next = 0;
        std::optional<Place> directory;  // where the last findFirst looked
        std::string hostDirectory;       // its host path
        bool regularOnly = false;        // whether it found regular files only (a pattern)
        std::string pattern;             // what it was asked
        SearchAttributes attributes = SearchAttributes::normalAndHidden;
        std::uint64_t changes = 0;  // changes_ when it looked
    };

    // The names pattern finds, the first most of them in the directory's order, and where it looked.
    Search searchFor(std::string_view pattern, SearchAttributes attributes, std::size_t most);
    // Whether a search of namePattern with those attributes takes the host entry of that name.
    static bool searchTakes(std::string_view namePattern, SearchAttributes attributes, std::string_view entry);
    Drive& driveOf(const DosName& parsed, std::string_view name);
    // What locate makes of the name's last component.
    enum class LastComponent {
        directory,   // missing, it raises error 76
        file,        // it may be missing: the open or create that follows decides
        leftToOpen,  // an open looks it up itself, where it is still to be looked up (lastLeft tells so)
    };
    // Follows the name's components from base, taking for each the host's entry that the one
    // lookup rule chooses (a directory for a directory part, a file for a last file component);
    // a missing directory part raises error 76.
    Place locate(std::string_view name, const DosName& parsed, OpenBase base, LastComponent last,
                 bool* lastLeft = nullptr);
    // The host path of the name the last search found last, as it found it; nothing for any
    // other name or base.
    std::optional<std::string> searchedEntryPath(std::string_view name, OpenBase base);
    // The host path of an entry of the directory the last search looked in.
    void searchedHostPath(std::string_view entry, std::string& path) const;
    // As locate, but nothing where a directory part is missing.
    std::optional<Place> find(std::string_view name, const DosName& parsed, OpenBase base, LastComponent last,
                              bool* lastLeft = nullptr);
    // Whether the directory the name leads to holds an entry of its last component's name, in
    // any case; a missing directory holds none.
    bool holdsHostEntry(std::string_view name, const DosName& parsed, OpenBase base);
    // The entry of directory that component names, by the one lookup rule, for a request that
    // wants an entry of those kinds; empty when nothing there has the name. exactTried: the
    // exact spelling was found to be of no such kind just now.
    std::string caselessEntry(const std::string& directory, std::string_view component, EntryKinds kinds,
                              bool exactTried = false);
    // What a search for component, a name without wildcards, finds in directory: the one entry
    // its open takes, of those that wanted accepts and that are files, FIFOs or disks; raises
    // the failure to read the directory as one of name.
    std::vector<std::string> entryFound(const std::string& directory, std::string_view component,
                                        const std::function<bool(std::string_view)>& wanted, std::string_view name);
    // The entries of directory that component names, are of kinds and that wanted (when
    // given) accepts: the exact spelling alone where its status says so and no listing is kept,
    // else those of the kept listing, or of a fresh one where the kept one has none; named
    // receives every entry that the listing used has of the name.
    std::vector<std::string> lookUp(const std::string& directory, std::string_view component, EntryKinds kinds,
                                    const std::function<bool(std::string_view)>& wanted, KeptListings::Named& named,
                                    bool exactTried = false);
    // Opens an existing file that name reaches: its last component's exact spelling in the
    // same call as its status where that is a file, else the entry the lookup rule takes.
    FileNumber openLookedUp(std::string_view name, const DosName& parsed, OpenBase base, FileAccess access);
    // Makes last, a component of directory still to be looked up, the one a worker opens ahead;
    // listedRegular tells whether a kept listing gave it as a regular file.
    void takeLastAhead(const std::string& directory, std::string& last, bool& listedRegular);
    // hostName, when given, receives the host's name of the file a create made or found.
    FileNumber open(std::string_view name, FileAccess access, OpenBase base, bool create,
                    std::string* hostName = nullptr);
    // Whether the directory the last search read holds an entry of that host name now; in
    // doubt, it does.
    bool searchedDirectoryHolds(const std::string& entry, std::string_view name);

    std::map<char, Drive> drives_;
    Search search_;
    Place startDirectory_;       // the process's working directory until marked
    std::uint64_t changes_ = 0;  // counts what could change a search's names: creates, directory changes
    std::unique_ptr<HostFiles> host_;
    KeptListings listings_;
    std::string exactSpellingsFound_;  // the directory where the last name read ahead was found as spelled
};

}  // namespace gleaner
