// The screen channel under any sequence of items, line ends, tabs, clears and colour changes:
// the cursor stays on the grid, and off the bottom row once the channel has started.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/run_interrupted.h"
#include "fuzz_check.h"
#include "platform/dos/dos_services.h"
#include "report/report_channels.h"
#include "support/memory_console.h"

namespace gleaner::fuzz {
namespace {

// Reads the input as a script of operations, one byte each with its arguments after it.
class Script {
public:
    explicit Script(std::string_view bytes) : bytes_(bytes) {}
    bool done() const { return bytes_.empty(); }
    std::uint8_t next() {
        if (bytes_.empty()) return 0;
        const auto byte = static_cast<std::uint8_t>(bytes_.front());
        bytes_.remove_prefix(1);
        return byte;
    }
    std::string_view take(std::size_t count) {
        const std::string_view part = bytes_.substr(0, count);
        bytes_.remove_prefix(part.size());
        return part;
    }

private:
    std::string_view bytes_;
};

void requireOnTheGrid(const ReportChannels& channels) {
    const ScreenState& screen = channels.screenState();
    require(screen.cursorRow >= 1 && screen.cursorRow <= 24, "the cursor stays in rows 1 to 24");
    require(screen.cursorColumn >= 1 && screen.cursorColumn <= 80, "the cursor stays in columns 1 to 80");
    require(channels.currentRow() == screen.cursorRow, "the row read is the cursor's row");
}

}  // namespace
}  // namespace gleaner::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace gleaner;
    fuzz::Script script(std::string_view(reinterpret_cast<const char*>(data), size));
    // Any start position the display may report, on the grid or off it.
    const int startRow = static_cast<std::int8_t>(script.next());
    const int startColumn = static_cast<std::int8_t>(script.next());
    MemoryConsole console({startRow, startColumn});
    DosServices dos;
    ReportChannels channels(console, dos);
    channels.startScreen();
    fuzz::requireOnTheGrid(channels);
    try {
        while (!script.done()) {
            switch (script.next() % 8) {
                case 0:
                case 1:
                    channels.screenText(script.take(script.next()));
                    break;
                case 2:
                    // Items longer than a row wrap and may scroll on the way.
                    channels.screenText(script.take(static_cast<std::size_t>(script.next()) * 4));
                    break;
                case 3:
                    channels.screenLineEnd();
                    break;
                case 4:
                    channels.screenTab(static_cast<std::int8_t>(script.next()));
                    break;
                case 5:
                    channels.clearScreen();
                    break;
                case 6:
                    channels.setScreenColour(script.next());
                    break;
                case 7:
                    // The break key: the next item ends the run before it is written.
                    if (script.next() == 0xBB) console.pressBreak();
                    break;
            }
            fuzz::requireOnTheGrid(channels);
        }
    } catch (const RunInterrupted&) {
        // Nothing else ends the channel's output: any other exception escapes the target.
        fuzz::require(console.breakRequested(), "the run ends only after a break");
    }
    channels.finishScreen();
    fuzz::require(console.givenBack(), "the screen is given back");
    const ScreenState& screen = channels.screenState();
    fuzz::require(console.cursor() == CursorPosition{screen.cursorRow, screen.cursorColumn},
                  "the screen is given back at the channel's cursor");
    return 0;
}
