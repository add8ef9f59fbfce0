#pragma once

#include <string_view>

namespace gleaner {

// What a file's scan hands on, in file order; how each part appears is the sink's business.
class ScanSink {
public:
    virtual ~ScanSink() = default;

    // The report of the file shown as name begins. Returns whether a key was waited for in it,
    // after which what was read of the file before may have changed.
    virtual bool fileStarted(std::string_view name) = 0;
    // A matching block, as its match line shows it (bytes 1 to 14 removed). Returns whether a
    // key was waited for after it.
    virtual bool blockFound(std::string_view text) = 0;
    // The file's report ends; found: whether any block of it matched.
    virtual void fileEnded(bool found) = 0;
};

}  // namespace gleaner
