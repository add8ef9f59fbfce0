#include "report/report_line_buffer.h"

#include <algorithm>
#include <utility>

namespace gleaner {

namespace {

// Beside a chunk, room for the few lines shown before their turn (a file's header at most).
constexpr std::size_t shownRoom = 4096;
constexpr std::string_view lineEnd = "\r\n";

}  // namespace

ReportLineBuffer::ReportLineBuffer(std::size_t chunk) : chunk_(chunk), bytes_(chunk + shownRoom), spare_(0) {}

void ReportLineBuffer::moveToSpare(std::size_t room) {
    const std::size_t held = endedLength_ + shownLength_;
    if (spare_.size() < held + room) spare_ = AlignedBuffer(std::max(bytes_.size(), held + room));
    std::copy_n(bytes_.data() + start_, held, spare_.data());
    // The bytes left keep the lines for whoever still reads them there, until the next move.
    std::swap(bytes_, spare_);
    start_ = 0;
}

void ReportLineBuffer::addLine(std::string_view line) {
    std::copy(line.begin(), line.end(), bytes_.data() + start_ + endedLength_);
    lineEnds_.push_back(static_cast<std::uint32_t>(endedLength_ + line.size()));
    endedLength_ += line.size();
}

void ReportLineBuffer::addShownLine(std::initializer_list<std::string_view> items) {
    char* const start = bytes_.data() + start_ + endedLength_ + shownLength_;
    char* end = start;
    for (const std::string_view item : items) end = std::copy(item.begin(), item.end(), end);
    end = std::copy(lineEnd.begin(), lineEnd.end(), end);
    // Noted before anything changes, for want of memory to leave the lines as they were.
    const std::size_t shownLength = shownLength_ + static_cast<std::size_t>(end - start);
    shownEnds_.push_back(endedLength_ + shownLength);
    shownLength_ = shownLength;
}

void ReportLineBuffer::endShownLine() {
    const std::size_t size = firstShownSize();
    lineEnds_.push_back(static_cast<std::uint32_t>(endedLength_ + size));
    endedLength_ += size;
    shownLength_ -= size;
    shownEnds_.erase(shownEnds_.begin());
}

void ReportLineBuffer::dropEnded() {
    // Lines that a handler may be writing stay where they are; with none, the bytes are free.
    start_ = shownEnds_.empty() ? 0 : start_ + endedLength_;
    for (std::size_t& end : shownEnds_) end -= endedLength_;
    endedLength_ = 0;
    lineEnds_.clear();
}

void ReportLineBuffer::clear() {
    start_ = 0;
    endedLength_ = 0;
    shownLength_ = 0;
    lineEnds_.clear();
    shownEnds_.clear();
}

}  // namespace gleaner
