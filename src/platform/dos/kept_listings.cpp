#include "platform/dos/kept_listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "platform/dos/dos_names.h"
#include "platform/dos/main_thread_open.h"

namespace gleaner {

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};
using DirectoryHandle = std::unique_ptr<DIR, DirectoryCloser>;

std::int64_t nanoseconds(const timespec& time) {
    constexpr std::int64_t perSecond = 1'000'000'000;
    return static_cast<std::int64_t>(time.tv_sec) * perSecond + time.tv_nsec;
}

// The names in the directory, "." and ".." left out; answers 0 or the errno of the failure.
int readNames(const std::string& directory, std::vector<std::string>& names) {
    const int descriptor = openOnMainThread(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return errno;
    const DirectoryHandle handle(fdopendir(descriptor));
    if (!handle) {
        const int error = errno;
        close(descriptor);
        return error;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(handle.get());
        if (entry == nullptr) return errno;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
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

KeptListings::Named KeptListings::entriesNaming(const std::string& directory, std::string_view component,
                                                bool fresh) {
    Named named;
    struct stat status {};
    std::optional<Stamp> stamp;
    if (stat(directory.c_str(), &status) == 0) {
        stamp = Stamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                      nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
    }
    auto kept = listings_.find(directory);
    if (fresh || kept == listings_.end() || !stamp || kept->second.mayMissChanges || kept->second.stamp != *stamp) {
        Listing listing;
        named.error = readNames(directory, listing.names);
        named.fresh = true;
        if (kept != listings_.end()) listings_.erase(kept);
        if (named.error != 0 || !stamp) return named;
        sortInListOrder(listing.names);
        listing.stamp = *stamp;
        listing.mayMissChanges = withinClockStep(std::max(stamp->modified, stamp->changed));
        kept = listings_.emplace(directory, std::move(listing)).first;
    }
    // Look-alikes stand together in list order; "NAME." names NAME as well.
    const std::vector<std::string>& names = kept->second.names;
    const auto addNamed = [&](std::string_view spelling) {
        const auto [first, last] = std::equal_range(names.begin(), names.end(), spelling, foldedBefore);
        std::copy_if(first, last, std::back_inserter(named.entries),
                     [component](const std::string& entry) { return namesEntry(component, entry); });
    };
    addNamed(component);
    if (const std::string_view bare = withoutTrailingDots(component); bare.size() < component.size()) addNamed(bare);
    return named;
}

}  // namespace gleaner
