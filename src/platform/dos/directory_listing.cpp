#include "platform/dos/directory_listing.h"

#include <dirent.h>

#include <cerrno>
#include <limits>
#include <memory>

namespace gleaner {

namespace {

// Large reads: a big directory is listed in few system calls.
constexpr std::size_t readSize = 256 << 10;

bool isDotEntry(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

}  // namespace

int DirectoryListing::read(int descriptor, const Keep& keep) {
    // Kept for the thread's later listings: a search list lists a directory an entry.
    thread_local const auto buffer = std::make_unique_for_overwrite<char[]>(readSize);
    for (;;) {
        const ssize_t got = getdents64(descriptor, buffer.get(), readSize);
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
            at += entry->d_reclen;
            if (isDotEntry(entry->d_name) || (keep && !keep(entry->d_name, entry->d_type))) continue;
            const std::string_view name = entry->d_name;
            // Offsets of 32 bits: a directory whose names fill 4 GiB is none a run lists.
            if (bytes_.size() + name.size() > std::numeric_limits<std::uint32_t>::max()) return EOVERFLOW;
            add(name);
        }
    }
}

void DirectoryListing::add(std::string_view name) {
    starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    bytes_.insert(bytes_.end(), name.begin(), name.end());
}

std::string_view DirectoryListing::name(std::size_t index) const {
    const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] : bytes_.size();
    return {bytes_.data() + starts_[index], end - starts_[index]};
}

}  // namespace gleaner
