#include "run/end_run.h"

#include <array>

namespace gleaner {

namespace {

}  // namespace

int RunOutcome::exitStatus() const {
    switch (ending) {
        case RunEnding::completed:
            return 0;
        case RunEnding::refused:
        case RunEnding::failed:
            return failureStatus;
        case RunEnding::interrupted:
            return interruptedStatus;
    }
    return failureStatus;
}

std::optional<std::string> RunOutcome::standardErrorLine() const {
    if (!untoldFailure) return std::nullopt;
    return failureLine(*untoldFailure);
}

namespace {

void appendPrintable(std::string& line, std::string_view bytes) {
    static constexpr std::array<char, 16> hexDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                                    '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value <= 0x7e) {
            line.push_back(byte);
        } else {
            line += "\\x";
            line.push_back(hexDigits[value >> 4]);
            line.push_back(hexDigits[value & 0x0f]);
        }
    }
}

}  // namespace

RunOutcome endRun(ReportChannels& channels, DosServices& dos, const RunOutcome& cause) {
    RunOutcome ending = cause;
    try {
        channels.closeReportFile();
    } catch (const RunError& error) {
        // The last report lines ended before whatever ended the run: their failure comes first,
        // as it would have had each line been written as it ended.
        ending = {RunEnding::failed, error};
    }
    dos.closeAll();
    try {
        channels.finishScreen();
    } catch (const RunError& error) {
        // The screen's last lines never reached standard output: unless a failure is told
        // already, this one is.
        if (!ending.untoldFailure) ending = {RunEnding::failed, error};
    }
    return ending;
}

std::string failureLine(const RunError& error) {
    std::string line = "gleaner: error " + std::to_string(error.errorNumber) + ": ";
    line += errorMeaning(error.errorNumber);
    if (!error.name.empty()) {
        line += ": ";
        appendPrintable(line, error.name);
    }
    return line;
}

}  // namespace gleaner
