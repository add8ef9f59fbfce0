#include "report/report_line_buffer.h"

#include <algorithm>

namespace gleaner {

ReportLineBuffer::ReportLineBuffer(std::size_t capacity) : bytes_(capacity) {}

void ReportLineBuffer::addLine(std::string_view line) {
    std::copy(line.begin(), line.end(), bytes_.data() + length_);
    length_ += line.size();
    lineEnds_.push_back(static_cast<std::uint32_t>(length_));
}

void ReportLineBuffer::clear() {
    length_ = 0;
    lineEnds_.clear();
}

}  // namespace gleaner
