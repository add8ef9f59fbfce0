#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace gleaner {

// The names of one directory's entries, held in one block of bytes: a directory of 200,000
// files costs a few MiB and no allocation a name.
class DirectoryListing {
public:
    // Whether a read keeps an entry: told its name (never "." or "..") and its d_type.
    using Keep = std::function<bool(const char* name, unsigned char type)>;

    // Reads the open directory from where it stands to its end, a few hundred KiB of entries at
    // a time, and adds the names keep accepts (all of them without it), in the directory's
    // order. Answers 0, or the errno of the read that failed, with the names before it kept.
    int read(int descriptor, const Keep& keep = nullptr);
    void add(std::string_view name);

    std::size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    std::string_view name(std::size_t index) const;

private:
    std::vector<char> bytes_;            // the names, one after another
    std::vector<std::uint32_t> starts_;  // where each begins in bytes_
};

}  // namespace gleaner
