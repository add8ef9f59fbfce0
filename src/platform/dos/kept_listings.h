#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace gleaner {

// The names of directories that lookups had to read, kept for the lookups that follow, so that
// a list of many names in one directory reads it once rather than once a name. A listing is
// used only while a status call shows its directory unchanged since it was read.
class KeptListings {
public:
    struct Named {
        std::vector<std::string> entries;  // the entries the component names (see namesEntry)
        bool fresh = false;                // read by this call
        int error = 0;                     // the host's errno where the directory could not be read
    };

    // The entries of directory that component names, from its kept listing, or, when fresh is
    // asked, when none is kept, or when the directory changed since, from one read now and kept.
    Named entriesNaming(const std::string& directory, std::string_view component, bool fresh = false);
    // Drops every listing: the program made an entry, in a directory that may be among them.
    void forget() { listings_.clear(); }

private:
    // What a directory's status tells of its entries: any change to them changes one of these.
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t modified = 0;  // nanoseconds
        std::int64_t changed = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Listing {
        Stamp stamp;
        // The stamp was read when a change within the clock's step could leave it as it is.
        bool mayMissChanges = false;
        std::vector<std::string> names;  // in list order, so look-alikes stand together
    };

    std::map<std::string, Listing, std::less<>> listings_;
};

}  // namespace gleaner
