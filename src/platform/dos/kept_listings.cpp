#include "platform/dos/kept_listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "platform/dos/directory_listing.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/main_thread_open.h"

namespace gleaner {

namespace {

std::int64_t nanoseconds(const timespec& time) {
    constexpr std::int64_t perSecond = 1'000'000'000;
    return static_cast<std::int64_t>(time.tv_sec) * perSecond + time.tv_nsec;
}

// Reads the directory's names, "." and ".." left out, and their types, as a search reads them;
// answers 0 or the errno of the failure.
int readNames(const std::string& directory, std::vector<std::string>& names, std::vector<unsigned char>& types) {
    const int descriptor = openOnMainThread(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return errno;
    DirectoryListing none;
    const int error = none.read(descriptor, [&](const char* name, unsigned char type) {
        names.emplace_back(name);
        types.push_back(type);
        return false;
    });
    close(descriptor);
    return error;
}

// Whether a change made now could leave times taken at stamp as they are: file times come
// from a clock that moves in steps.
bool withinClockStep(std::int64_t stamp) {
    timespec step{};
    timespec now{};
    clock_getres(CLOCK_REALTIME_COARSE, &step);
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now) - stamp <= 2 * nanoseconds(step);
}

}  // namespace

KeptListings::~KeptListings() {
    if (workingDirectory_ >= 0) close(workingDirectory_);
}

std::optional<KeptListings::Stamp> KeptListings::stampOf(const std::string& directory) {
    // "." names the same directory for the whole run, as the program never changes its working
    // directory: its status comes from a descriptor, with no lookup of the name, which workers
    // opening files there at the same time slow down.
    if (directory == "." && workingDirectory_ < 0) {
        workingDirectory_ = openOnMainThread(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    struct stat status {};
    const bool known = directory == "." && workingDirectory_ >= 0 ? fstat(workingDirectory_, &status) == 0
                                                                  : stat(directory.c_str(), &status) == 0;
    if (!known) return std::nullopt;
    return Stamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                 nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

template <typename Visit>
void KeptListings::visitNamed(const std::string& directory, const Listing& listing, std::string_view component,
                              EntryKinds kinds, const Visit& visit) {
    const auto add = [&](std::uint32_t index) {
        const std::string& entry = listing.names[index];
        if (!namesEntry(component, entry)) return;
        const unsigned char type = listing.types[index];
        // A link counts by what it leads to.
        bool admitted = admits(kinds, static_cast<mode_t>(DTTOIF(type)));
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat status {};
            admitted = stat((directory + '/' + entry).c_str(), &status) == 0 && admits(kinds, status.st_mode);
        }
        visit(index, admitted);
    };
    if (listing.order.empty()) {
        // A listing read for one lookup only is not sorted for it.
        for (std::uint32_t index = 0; index < listing.names.size(); ++index) add(index);
        return;
    }
    // Look-alikes stand together in list order; "NAME." names NAME as well.
    const auto addSpelling = [&](std::string_view spelling) {
        const std::vector<std::string>& names = listing.names;
        const std::uint64_t prefix = listOrderPrefix(spelling);
        const auto first = std::partition_point(listing.order.begin(), listing.order.end(), [&](const Keyed& keyed) {
            return keyed.prefix != prefix ? keyed.prefix < prefix : foldedBefore(names[keyed.index], spelling);
        });
        const auto last = std::partition_point(first, listing.order.end(), [&](const Keyed& keyed) {
            return keyed.prefix != prefix ? keyed.prefix < prefix : !foldedBefore(spelling, names[keyed.index]);
        });
        std::for_each(first, last, [&](const Keyed& keyed) { add(keyed.index); });
    };
    addSpelling(component);
    if (const std::string_view bare = withoutTrailingDots(component); bare.size() < component.size()) addSpelling(bare);
}

const KeptListings::Listing* KeptListings::unchanged(const std::string& directory) {
    const auto kept = listings_.find(directory);
    if (kept == listings_.end()) return nullptr;
    if (stampOf(directory) != kept->second.stamp) {
        entriesKept_ -= kept->second.names.size();
        listings_.erase(kept);
        return nullptr;
    }
    return &kept->second;
}

std::optional<KeptListings::Named> KeptListings::keptEntriesNaming(const std::string& directory,
                                                                   std::string_view component, EntryKinds kinds) {
    const Listing* listing = unchanged(directory);
    if (listing == nullptr) return std::nullopt;
    return named(directory, *listing, component, kinds);
}

std::optional<KeptListings::Entry> KeptListings::keptEntryOfKinds(const std::string& directory,
                                                                  std::string_view component, EntryKinds kinds) {
    const Listing* listing = unchanged(directory);
    if (listing == nullptr) return std::nullopt;
    const std::vector<std::string>& names = listing->names;
    std::optional<std::uint32_t> chosen;
    visitNamed(directory, *listing, component, kinds, [&](std::uint32_t index, bool ofKinds) {
        if (ofKinds && (!chosen || takenBefore(component, names[index], names[*chosen]))) chosen = index;
    });
    if (!chosen) return std::nullopt;
    return Entry{names[*chosen], listing->types[*chosen] == DT_REG};
}

KeptListings::Named KeptListings::freshEntriesNaming(const std::string& directory, std::string_view component,
                                                     EntryKinds kinds) {
    if (const auto kept = listings_.find(directory); kept != listings_.end()) {
        entriesKept_ -= kept->second.names.size();
        listings_.erase(kept);
    }
    // Taken before the names, so that a change made while they are read shows at the next lookup.
    const std::optional<Stamp> stamp = stampOf(directory);
    Listing listing;
    const int error = readNames(directory, listing.names, listing.types);
    Named found;
    if (error == 0) found = named(directory, listing, component, kinds);
    found.error = error;
    found.fresh = true;
    // A directory changed within the clock's step may change again without a change of its times.
    if (error != 0 || !stamp || withinClockStep(std::max(stamp->modified, stamp->changed))) return found;
    listing.stamp = *stamp;
    listing.order.reserve(listing.names.size());
    for (std::uint32_t index = 0; index < listing.names.size(); ++index) {
        listing.order.push_back(Keyed{listOrderPrefix(listing.names[index]), index});
    }
    std::sort(listing.order.begin(), listing.order.end(),
              [&names = listing.names](const Keyed& left, const Keyed& right) {
                  if (left.prefix != right.prefix) return left.prefix < right.prefix;
                  return foldedBefore(names[left.index], names[right.index]);
              });
    // Memory stays bounded over a list of many big directories: past the bound the older
    // listings go, and a directory they held is read again when a lookup needs it.
    if (entriesKept_ + listing.names.size() > mostEntriesKept) forget();
    entriesKept_ += listing.names.size();
    listings_.emplace(directory, std::move(listing));
    return found;
}

KeptListings::Named KeptListings::named(const std::string& directory, const Listing& listing,
                                        std::string_view component, EntryKinds kinds) {
    Named found;
    visitNamed(directory, listing, component, kinds, [&](std::uint32_t index, bool ofKinds) {
        found.entries.push_back(listing.names[index]);
        found.ofKinds.push_back(ofKinds);
    });
    return found;
}

}  // namespace gleaner
