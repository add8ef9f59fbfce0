#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "common/aligned_buffer.h"

namespace gleaner {

// Whole lines gathered for the report file, to be written to it in one go, and after them the
// lines that the screen has shown before their turn came in the report file. The bytes stay in
// place until the lines move (moveToSpare), and the bytes they leave stay as they were until
// the next move, so that a signal handler may write the lines at any moment.
class ReportLineBuffer {
public:
    // Gathers up to chunk bytes of ended lines before they are to be written.
    explicit ReportLineBuffer(std::size_t chunk);

    // Whether a line of size bytes, ended now, leaves the ended lines within a chunk.
    bool fits(std::size_t size) const { return endedLength_ + size <= chunk_; }
    // Whether the ended lines are more than a chunk: a longer line, ended alone.
    bool pastChunk() const { return endedLength_ > chunk_; }
    // Whether size more bytes fit after the lines in place.
    bool hasRoom(std::size_t size) const { return start_ + endedLength_ + shownLength_ + size <= bytes_.size(); }
    // Copies the lines to the start of the spare bytes, made room bytes larger than the lines
    // at least, which hold them from now on.
    void moveToSpare(std::size_t room);

    // Adds one whole ended line; no shown line waits, and there is room for it.
    void addLine(std::string_view line);
    // Adds a line of items and CR LF after the shown lines; there is room for it.
    void addShownLine(std::initializer_list<std::string_view> items);
    bool hasShownLines() const { return !shownEnds_.empty(); }
    // The bytes of the first shown line.
    std::size_t firstShownSize() const { return shownEnds_.front() - endedLength_; }
    // The first shown line becomes the last ended line.
    void endShownLine();

    bool empty() const { return endedLength_ == 0; }
    // Every ended line, one after the other.
    std::string_view lines() const { return {bytes_.data() + start_, endedLength_}; }
    // The offset just past each line in lines(), in order.
    const std::vector<std::uint32_t>& lineEnds() const { return lineEnds_; }
    // The bytes of the shown lines, which follow lines().
    std::size_t shownLength() const { return shownLength_; }
    // Forgets the ended lines, once written; the shown lines stay where they are.
    void dropEnded();
    // Forgets every line, ended or shown.
    void clear();

private:
    std::size_t chunk_;
    AlignedBuffer bytes_;
    AlignedBuffer spare_;
    std::size_t start_ = 0;  // where the lines start in bytes_
    std::size_t endedLength_ = 0;
    std::size_t shownLength_ = 0;
    std::vector<std::uint32_t> lineEnds_;
    std::vector<std::size_t> shownEnds_;  // the offset just past each shown line, from lines()
};

}  // namespace gleaner
