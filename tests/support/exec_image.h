#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gleaner::testing {

// What a forked child runs, made before the fork: the tests start programs from many threads
// at once, and a child of a threaded process may only make async-signal-safe calls until it
// runs the program (an allocation can wait forever on a lock another thread held at the fork).
class ExecImage {
public:
    // The program and its arguments, and this process's environment with changes: a name with
    // a value is set, a name with none is taken out.
    explicit ExecImage(std::vector<std::string> argv,
                       const std::map<std::string, std::optional<std::string>>& changes = {});
    ExecImage(const ExecImage&) = delete;
    ExecImage& operator=(const ExecImage&) = delete;

    // In the child: closes every descriptor above standard error and runs the program (looked up
    // in PATH where its name has no slash); ends the child with 127 where it cannot.
    [[noreturn]] void run() const;

private:
    std::vector<std::string> argv_;
    std::vector<std::string> environment_;
    std::vector<char*> argvPointers_;
    std::vector<char*> environmentPointers_;
};

}  // namespace gleaner::testing
