/*
 * Forks a child, sets up its descriptors, signals and user, and runs the program in it, while the
 * parent follows it by polling. ended is the one place that collects the exit status; it keeps it
 * in status_, on which finish, waitForOutput and the destructor rely.
 */
#include "support/started_program.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/exec_image.h"
#include "support/fault_support.h"
#include "support/test_support.h"

namespace gleaner::testing {

namespace {

using namespace std::chrono_literals;

constexpr auto deadline = 60s;

}  // namespace

StartedProgram::StartedProgram(const std::vector<std::string>& argv, const std::filesystem::path& directory,
                               const Options& options)
    : out_(directory / "program.out"), err_(directory / "program.err") {
    // Close-on-exec keeps these descriptors out of programs started by other threads; the copies
    // made by dup2 do not carry the flag.
    const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || err < 0) throw std::runtime_error("cannot open the output files");
    std::map<std::string, std::optional<std::string>> changes;
    if (options.threads != nullptr) changes["GLEANER_THREADS"] = options.threads;
    const ExecImage image(argv, changes);
    const int nothing = options.input ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(options.input ? *options.input : nothing, 0);
        dup2(options.output.value_or(out), 1);
        dup2(err, 2);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Ignored signals and the signal mask both survive an exec, so the child resets the two of
        // them.
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGTSTP}) {
            ::signal(signalNumber, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The exit codes tell the failures apart: 126 for the directory, 125 for the user, 127
        // from ExecImage::run.
        if (chdir(directory.c_str()) != 0) _exit(126);
        if (options.user) {
            const uid_t user = *options.user;
            // The user goes last, since after giving up root the child could no longer change its
            // groups.
            if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(125);
        }
        image.run();
    }
    if (nothing >= 0) close(nothing);
    close(out);
    close(err);
}

StartedProgram::~StartedProgram() {
    // Once the status is collected the pid may belong to another process, so it must not be
    // killed.
    if (status_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

bool StartedProgram::holdsOpen(const std::filesystem::path& file) const { return testing::holdsOpen(pid_, file); }

bool StartedProgram::waitUntilOpen(const std::filesystem::path& file) const {
    return testing::waitUntilOpen(pid_, file);
}

bool StartedProgram::waitForOutput(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (out().find(text) == std::string::npos) {
        // Reads the output again, as the text may have arrived just before the program ended.
        if (std::chrono::steady_clock::now() > until || ended()) return out().find(text) != std::string::npos;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

void StartedProgram::send(int signalNumber) const { ASSERT_EQ(kill(pid_, signalNumber), 0); }

int StartedProgram::finish() {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!ended()) {
        // The loop goes on after the kill until the status is collected, which then is 128 + 9 =
        // 137.
        if (std::chrono::steady_clock::now() > until) kill(pid_, SIGKILL);
        std::this_thread::sleep_for(5ms);
    }
    return *status_;
}

std::string StartedProgram::out() const { return readFileBytes(out_); }

std::string StartedProgram::err() const { return readFileBytes(err_); }

bool StartedProgram::ended() {
    if (status_) return true;
    int status = 0;
    // With WNOHANG the answer is 0 while the program still runs.
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

}  // namespace gleaner::testing
