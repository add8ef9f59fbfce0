// The list line splitter over any bytes cut at any read boundary, held to a plain model of its lines.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/dos/list_line_splitter.h"

namespace gleaner::fuzz {
namespace {

constexpr char ctrlZ = '\x1A';
constexpr std::size_t longestLine = 65535;

// Lines end at CR, CR LF or LF; a Ctrl-Z ends the file; a last line needs no line end; a line
// keeps at most its first 65535 bytes.
std::vector<std::string> modelLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] != ctrlZ) {
        const std::size_t stop = std::min(bytes.find_first_of(std::string_view("\r\n\x1A", 3), at), bytes.size());
        lines.emplace_back(bytes.substr(at, std::min(stop - at, longestLine)));
        at = stop;
        if (at == bytes.size() || bytes[at] == ctrlZ) break;
        const bool carriageReturn = bytes[at] == '\r';
        ++at;
        if (carriageReturn && at < bytes.size() && bytes[at] == '\n') ++at;
    }
    return lines;
}

}  // namespace
}  // namespace gleaner::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace gleaner;
    if (size == 0) return 0;
    // The first byte says where the reads cut the rest: in pieces of 1 to 256 bytes.
    const std::size_t piece = std::size_t{data[0]} + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    ListLineSplitter splitter;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        splitter.feed(bytes.substr(at, piece));
        while (const auto line = splitter.next()) lines.push_back(*line);
    }
    fuzz::require(!splitter.ready(), "every whole line was taken");
    splitter.end();
    while (const auto line = splitter.next()) lines.push_back(*line);
    fuzz::require(splitter.finished(), "nothing is left after the end");
    fuzz::require(lines == fuzz::modelLines(bytes), "the lines are the model's lines");
    return 0;
}
