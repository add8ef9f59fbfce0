#include "support/exec_image.h"

#include <unistd.h>

#include <string_view>
#include <utility>

extern char** environ;

namespace gleaner::testing {

ExecImage::ExecImage(std::vector<std::string> argv, const std::map<std::string, std::optional<std::string>>& changes)
    : argv_(std::move(argv)) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        const std::string name(text.substr(0, text.find('=')));
        if (changes.find(name) == changes.end()) environment_.emplace_back(text);
    }
    for (const auto& [name, value] : changes) {
        if (value) environment_.push_back(name + "=" + *value);
    }
    for (std::string& argument : argv_) argvPointers_.push_back(argument.data());
    argvPointers_.push_back(nullptr);
    for (std::string& entry : environment_) environmentPointers_.push_back(entry.data());
    environmentPointers_.push_back(nullptr);
}

void ExecImage::run() const {
    // A file another thread opened without close-on-exec (a stream of the C++ library, say)
    // would otherwise stay open in the program and count against a limit a test sets.
    close_range(3, ~0U, 0);
    execvpe(argvPointers_[0], argvPointers_.data(), environmentPointers_.data());
    _exit(127);
}

}  // namespace gleaner::testing
