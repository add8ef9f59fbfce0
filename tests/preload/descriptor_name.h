#pragma once

#include <limits.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string_view>

// Whether descriptor is open on a file named name (the last part of its path), as the calling
// thread's own table has it: a worker may have a table of its own.
inline bool descriptorNames(int descriptor, std::string_view name) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/thread-self/fd/%d", descriptor);
    char target[PATH_MAX];
    const ssize_t length = readlink(link, target, sizeof target);
    if (length <= 0) return false;
    const std::string_view path(target, static_cast<std::size_t>(length));
    return path.substr(path.find_last_of('/') + 1) == name;
}
