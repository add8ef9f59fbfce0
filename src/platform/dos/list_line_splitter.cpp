/*
 * Bytes go in through feed in pieces of any size, and whole lines queue until next takes them. The
 * line in hand and the flags carry over between calls, so a piece may break anywhere, even between
 * a CR and its LF.
 */
#include "platform/dos/list_line_splitter.h"

#include <algorithm>

namespace gleaner {

namespace {

constexpr char ctrlZ = '\x1A';
// The largest text the program holds.
constexpr std::size_t longestLine = 65535;

}  // namespace

void ListLineSplitter::feed(std::string_view bytes) {
    while (!bytes.empty() && !ended_) {
        if (afterReturn_) {
            afterReturn_ = false;
            if (bytes.front() == '\n') {
                bytes.remove_prefix(1);
                continue;
            }
        }
        // A Ctrl-Z at the start of a line adds no empty line: "a", LF, Ctrl-Z gives one line, not
        // two.
        if (!lineOpen_ && bytes.front() == ctrlZ) {
            ended_ = true;
            return;
        }
        lineOpen_ = true;
        const std::size_t stop = std::min(bytes.find_first_of(std::string_view("\r\n\x1A", 3)), bytes.size());
        // With 65530 bytes in hand and 10 before the line end, 5 are kept; the others are still
        // passed over below.
        inHand_.append(bytes.substr(0, std::min(stop, longestLine - inHand_.size())));
        bytes.remove_prefix(stop);
        if (bytes.empty()) return;
        const char lineEnd = bytes.front();
        endLine();
        // A Ctrl-Z stays unread: the list ends there.
        if (lineEnd == ctrlZ) {
            ended_ = true;
            return;
        }
        bytes.remove_prefix(1);
        afterReturn_ = lineEnd == '\r';
    }
}

void ListLineSplitter::end() {
    if (lineOpen_ && !ended_) endLine();
    afterReturn_ = false;
    ended_ = true;
}

std::optional<std::string> ListLineSplitter::next() {
    if (!ready()) return std::nullopt;
    std::string line = std::move(lines_[taken_++]);
    if (taken_ == lines_.size()) {
        lines_.clear();
        taken_ = 0;
    }
    return line;
}

void ListLineSplitter::endLine() {
    lines_.push_back(std::move(inHand_));
    // A moved-from string has no promised content, so it is emptied for the next line.
    inHand_.clear();
    lineOpen_ = false;
}

}  // namespace gleaner
