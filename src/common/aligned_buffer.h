#pragma once

#include <cstddef>
#include <memory>

namespace gleaner {

// A fixed buffer that starts on a page boundary, as the file pages the kernel copies into it
// and out of it do: such copies run at full speed, where a buffer that starts a few bytes off
// a boundary makes every read and write copy noticeably slower.
class AlignedBuffer {
public:
    // size bytes, not yet written.
    explicit AlignedBuffer(std::size_t size);

    char* data() { return bytes_.get(); }
    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    struct Release {
        void operator()(char* bytes) const;
    };

    std::unique_ptr<char[], Release> bytes_;
    std::size_t size_;
};

}  // namespace gleaner
