#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gleaner {

// Cuts a search list's bytes into its lines as the bytes come, with no file or system call in
// it. A line ends at CR, CR LF or LF; a Ctrl-Z ends the list, and nothing after it is taken; the
// last line needs no line end; of a line longer than 65535 bytes only the first 65535 are kept,
// so that a list without line ends cannot take all memory.
class ListLineSplitter {
public:
    // Takes the next bytes of the list.
    void feed(std::string_view bytes);
    // The list has no more bytes: a line in progress ends here.
    void end();

    // Whether a whole line waits.
    bool ready() const { return taken_ < lines_.size(); }
    // Whether no line waits and none can come: the end or a Ctrl-Z has been seen.
    bool finished() const { return !ready() && ended_; }
    // The next whole line; nothing when none waits.
    std::optional<std::string> next();

private:
    void endLine();

    // The lines cut and not yet taken, from taken_ on: a vector, as every file opened holds a
    // splitter, and an empty one allocates nothing.
    std::vector<std::string> lines_;
    std::size_t taken_ = 0;
    std::string inHand_;
    bool lineOpen_ = false;     // a byte of the line in hand has come
    bool afterReturn_ = false;  // the last line ended at a CR: a LF next belongs to it
    bool ended_ = false;
};

}  // namespace gleaner
