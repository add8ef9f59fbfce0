// The list-file reader over a file made from any bytes, held to a plain model of its lines.

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/dos/dos_services.h"
#include "common/run_error.h"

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

// One directory for the whole fuzz run, removed at its end.
struct ListDirectory {
    ListDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "gleaner-fuzz-XXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr, "a temporary directory can be made");
        path = pattern;
    }
    ~ListDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

}  // namespace
}  // namespace gleaner::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace gleaner;
    static const fuzz::ListDirectory directory;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(directory.path / "LIST.DAT", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        fuzz::require(static_cast<bool>(out), "the list file can be written");
    }

    DosServices dos({{'D', directory.path.string()}});
    const FileNumber list = dos.openExisting("D:\\LIST.DAT", FileAccess::readOnly);
    for (const std::string& expected : fuzz::modelLines(bytes)) {
        fuzz::require(!dos.atEndOfFile(list), "a line is left");
        fuzz::require(dos.readLine(list) == expected, "the line read is the model's line");
    }
    fuzz::require(dos.atEndOfFile(list), "nothing is left after the last line");
    try {
        dos.readLine(list);
        fuzz::require(false, "a read past the end fails");
    } catch (const RunError& error) {
        fuzz::require(error.errorNumber == errors::readPastEnd, "a read past the end is error 62");
    }
    dos.closeFile(list);
    return 0;
}
