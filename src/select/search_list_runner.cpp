#include "select/search_list_runner.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "common/run_error.h"
#include "common/upcase_text.h"
#include "report/report_texts.h"
#include "scan/file_walk.h"

namespace gleaner {

namespace {

constexpr std::string_view pleaseCheckText = " - PLEASE CHECK";

// Closes the list file however the walk ends.
class ListFileGuard {
public:
    ListFileGuard(OpenFiles& files, FileNumber file) : files_(files), file_(file) {}
    ~ListFileGuard() { files_.closeFile(file_); }
    ListFileGuard(const ListFileGuard&) = delete;
    ListFileGuard& operator=(const ListFileGuard&) = delete;

private:
    OpenFiles& files_;
    FileNumber file_;
};

}  // namespace

SearchListRunner::SearchListRunner(const RunState& state, ReportChannels& channels, PagePause& pause,
                                   BlockScanner& scanner, WildcardExpander& expander, DosServices& dos)
    : state_(state),
      channels_(channels),
      pause_(pause),
      scanner_(scanner),
      expander_(expander),
      dos_(dos),
      files_(dos.files()) {}

void SearchListRunner::scanList(std::string_view target) {
    const std::string listPath(target.empty() ? target : target.substr(1));

    // A list the normal-file search cannot see is still opened: a hidden list is walked as usual.
    if (!dos_.findsAny(listPath, SearchAttributes::normalOnly)) {
        channels_.screenText(upcaseText(listPath));
        // One item: the fit rule places the text as a whole.
        channels_.screenText(std::string(notAFileText).append(pleaseCheckText));
        channels_.screenLineEnd();
    }

    const FileNumber list = dos_.openExisting(listPath, FileAccess::readOnly);
    const ListFileGuard guard(files_, list);
    // A list that is the report file itself, or the file standard output goes to, reads the
    // lines the run has ended, as they end.
    const bool listIsWritten = channels_.writesTo(list);

    // A list the run writes gains lines as the run goes, and one that is no regular file may
    // give its next line only later: the main thread reads their entries one by one.
    if (listIsWritten || files_.fileKind(list) != FileKind::regular) {
        while (const std::optional<std::string> entry = nextEntry(list, listIsWritten, false)) {
            if (!takeUnlessPlain(*entry)) scanner_.scan(*entry, *entry);
        }
        return;
    }
    walkAhead(list, listIsWritten);
}

std::optional<std::string> SearchListRunner::nextEntry(FileNumber list, bool listIsWritten, bool ahead) {
    for (;;) {
        if (listIsWritten) channels_.flushOutput();
        if (ahead ? !files_.lineWaits(list) : files_.atEndOfFile(list)) return std::nullopt;
        std::string line = files_.readLine(list);
        if (!line.empty()) return line;
    }
}

void SearchListRunner::walkAhead(FileNumber list, bool listIsWritten) {
    // The list's lines are read ahead, so a failure to read one is raised when the main thread comes to it.
    std::exception_ptr readFailure;
    FileWalk walk(scanner_, state_, files_.writtenFileTest(list));
    walk.scanAll([&](bool ahead) -> std::optional<WalkFile> {
        if (readFailure) return std::nullopt;
        std::optional<std::string> entry;
        try {
            entry = nextEntry(list, listIsWritten, ahead);
        } catch (const RunError&) {
            readFailure = std::current_exception();
            return WalkFile{{},
                            {},
                            OpenBase::currentDirectory,
                            [failure = readFailure](std::string_view) -> bool { std::rethrow_exception(failure); },
                            std::nullopt};
        }
        if (!entry) return std::nullopt;
        return WalkFile{*entry, *entry, OpenBase::currentDirectory,
                        [this, name = *entry](std::string_view readAheadPath) {
                            // A file read ahead where the lookup led was there; what a removal
                            // since does to it is what it does to a file being read.
                            if (!readAheadPath.empty() &&
                                DosServices::findsOpenedEntry(name, SearchAttributes::normalOnly, readAheadPath)) {
                                return false;
                            }
                            return takeUnlessPlain(name);
                        },
                        std::nullopt};
    });
}

bool SearchListRunner::takeUnlessPlain(const std::string& entry) {
    if (!dos_.findsAny(entry, SearchAttributes::normalOnly)) {
        reportMissingEntry(entry);
        return true;
    }
    if (entry.find('*') != std::string::npos) {
        expander_.scanPattern(entry);
        return true;
    }
    return false;
}

void SearchListRunner::reportMissingEntry(std::string_view entry) {
    // Messages go to the screen only, in the colour in effect, whatever screenOff says.
    channels_.screenText(ruleText);
    channels_.screenLineEnd();
    pause_.pageCheck();
    channels_.screenText(upcaseText(entry));
    channels_.screenText(notAFileText);
    channels_.screenLineEnd();
    pause_.pageCheck();
}

}  // namespace gleaner
