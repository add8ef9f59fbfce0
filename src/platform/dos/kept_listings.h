#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/host_files.h"

namespace gleaner {

// The names of directories that lookups had to read, kept for the lookups that follow, so that
// a list of many names in one directory reads it once rather than once a name. A listing is
// used only while a status call shows its directory unchanged since it was read.
class KeptListings {
public:
    KeptListings() = default;
    ~KeptListings();
    KeptListings(const KeptListings&) = delete;
    KeptListings& operator=(const KeptListings&) = delete;

    // The entries of a directory that a component names (see namesEntry), as one listing has them.
    struct Named {
        std::vector<std::string> entries;
        std::vector<bool> ofKinds;  // for each entry, whether it is of the kinds asked for
        bool fresh = false;         // read by this call
        int error = 0;              // the host's errno where the directory could not be read
    };

    // From the listing kept of directory, when there is one and the directory is unchanged since.
    std::optional<Named> keptEntriesNaming(const std::string& directory, std::string_view component, EntryKinds kinds);
    // An entry as a listing has it.
    struct Entry {
        std::string name;
        bool regular = false;  // listed as a regular file
    };

    // Of the entries that component names in the listing kept of directory, unchanged since,
    // the one of kinds that the lookup rule takes (see chosenEntry); nothing where no such
    // listing is kept or it has none of kinds. Nothing is copied but the entry.
    std::optional<Entry> keptEntryOfKinds(const std::string& directory, std::string_view component, EntryKinds kinds);
    // From a listing of directory read now, kept for later lookups.
    Named freshEntriesNaming(const std::string& directory, std::string_view component, EntryKinds kinds);
    // Whether a listing of directory is kept, as it was read.
    bool holds(const std::string& directory) const { return listings_.find(directory) != listings_.end(); }
    // Drops every listing: the program made an entry, in a directory that may be among them.
    void forget() {
        listings_.clear();
        entriesKept_ = 0;
    }

    // The most entries kept over all listings, unless one directory alone has more.
    static constexpr std::size_t mostEntriesKept = std::size_t{1} << 20;

private:
    // What a directory's status tells of its entries: any change to them changes one of these.
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t modified = 0;  // nanoseconds
        std::int64_t changed = 0;
        bool operator==(const Stamp&) const = default;
    };
    // A name's place in the folded order: its prefix (see listOrderPrefix) decides most
    // comparisons without the name.
    struct Keyed {
        std::uint64_t prefix;
        std::uint32_t index;
    };
    struct Listing {
        Stamp stamp;
        std::vector<std::string> names;    // in the directory's order
        std::vector<unsigned char> types;  // each name's d_type
        std::vector<Keyed> order;          // the names in folded order, so look-alikes stand together
    };

    std::optional<Stamp> stampOf(const std::string& directory);
    // The listing kept of directory, when the directory is unchanged since it was read.
    const Listing* unchanged(const std::string& directory);
    // The entries of the listing that component names.
    static Named named(const std::string& directory, const Listing& listing, std::string_view component,
                       EntryKinds kinds);
    // Gives visit the index of each entry of the listing that component names and whether it is of kinds.
    template <typename Visit>
    static void visitNamed(const std::string& directory, const Listing& listing, std::string_view component,
                           EntryKinds kinds, const Visit& visit);

    std::map<std::string, Listing, std::less<>> listings_;
    std::size_t entriesKept_ = 0;
    int workingDirectory_ = -1;  // a descriptor of ".", once its listing is kept
};

}  // namespace gleaner
