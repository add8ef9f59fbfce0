#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/aligned_buffer.h"

namespace gleaner {

// Whole lines gathered for the report file, to be written to it in one go. The bytes stay in
// place for the buffer's life, so that a signal handler may write the lines gathered so far.
class ReportLineBuffer {
public:
    // Room for capacity bytes of lines.
    explicit ReportLineBuffer(std::size_t capacity);

    // Whether a line of size bytes fits beside the lines gathered.
    bool fits(std::size_t size) const { return size <= bytes_.size() - length_; }
    // Adds one whole line, which must fit.
    void addLine(std::string_view line);
    bool empty() const { return length_ == 0; }
    // Every line gathered, one after the other.
    std::string_view lines() const { return {bytes_.data(), length_}; }
    // The offset just past each line in lines(), in order.
    const std::vector<std::uint32_t>& lineEnds() const { return lineEnds_; }
    // Forgets every line.
    void clear();

private:
    AlignedBuffer bytes_;
    std::size_t length_ = 0;
    std::vector<std::uint32_t> lineEnds_;
};

}  // namespace gleaner
