/*
 * Holds a full page on the screen until a key comes; the clear afterwards puts the channel's
 * cursor on row 1, so the next pageCheck does not pause again.
 */
#include "report/page_pause.h"

#include <string_view>

#include "common/run_interrupted.h"

namespace gleaner {

namespace {

constexpr int triggerRow = 24;
constexpr int promptRow = 25;
constexpr int promptColumn = 27;
constexpr std::uint8_t promptAttribute = 14;
constexpr std::string_view prompt = "Press any key to continue";

}  // namespace

PagePause::PagePause(const RunOptions& options, ReportChannels& channels) : options_(options), channels_(channels) {}

bool PagePause::pageCheck() {
    if (!options_.pauseMode || channels_.currentRow() != triggerRow) return false;
    PcConsole& console = channels_.console();
    if (!console.showsPages()) return false;
    // Whoever looks at the report file while the program waits finds every line so far.
    channels_.flushOutput();
    // Written past the channel, whose cursor thus stays on row 24; the 25 characters fill columns
    // 27 to 51.
    for (std::size_t i = 0; i < prompt.size(); ++i) {
        console.writeScreenCell(promptRow, promptColumn + static_cast<int>(i), static_cast<std::uint8_t>(prompt[i]),
                                promptAttribute);
    }
    if (!console.readKey()) {
        console.drainKeys();
        throw RunInterrupted{};
    }
    // Counted only once a key has come: a wait that a break ends throws before this.
    ++waits_;
    channels_.clearScreen();
    return true;
}

}  // namespace gleaner
