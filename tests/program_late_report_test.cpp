// The program on a pseudo-terminal that this test plays itself, so that the terminal's answer
// to the cursor position question can come late: after the process was told to end.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

#include "support/test_support.h"

namespace gleaner {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Reads the terminal's side until text has come; false when a few seconds passed first.
bool readUntilSeen(int terminal, const std::string& text) {
    std::string seen;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (seen.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until) return false;
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        std::array<char, 256> bytes{};
        const ssize_t got = read(terminal, bytes.data(), bytes.size());
        if (got <= 0) return false;
        seen.append(bytes.data(), static_cast<std::size_t>(got));
    }
    return true;
}

// What a shell reading the terminal after the run would be given as typed.
std::string leftForTheShell(int terminal) {
    termios modes{};
    tcgetattr(terminal, &modes);
    cfmakeraw(&modes);
    tcsetattr(terminal, TCSANOW, &modes);
    std::string left;
    std::array<char, 256> bytes{};
    pollfd ready{terminal, POLLIN, 0};
    while (poll(&ready, 1, 200) > 0) {
        const ssize_t got = read(terminal, bytes.data(), bytes.size());
        if (got <= 0) break;
        left.append(bytes.data(), static_cast<std::size_t>(got));
    }
    return left;
}

// The answer that comes after SIGTERM is read by the process on its way out, not typed into
// the shell's next command line.
TEST(ProgramLateReportTest, AnAnswerThatComesAfterTheEndingSignalIsNotLeftForTheShell) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer runs a handler only once the call it came during returns, and now and then
    // passes on none that came while the one thread waited for the answer: the run then ends as
    // if no signal had come. With no worker for it to look at, the other builds run this.
    GTEST_SKIP() << "ThreadSanitizer may lose a signal that comes during the cursor question";
#endif
    const TempDir dir;
    dir.write("A.TXT", "hello\r\n");
    int terminal = -1;
    winsize size{25, 80, 0, 0};
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        setenv("TERM", "xterm", 1);
        execl(GLEANER_BINARY, GLEANER_BINARY, "A.TXT \"hello\"", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The shell's own hold on the terminal, which stays when the program has ended.
    const int shellSide = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(shellSide, 0);
    ASSERT_TRUE(readUntilSeen(terminal, "\x1b[6n"));
    kill(pid, SIGTERM);
    const std::string answer = "\x1b[5;1R";
    ASSERT_EQ(write(terminal, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(leftForTheShell(shellSide).find('R'), std::string::npos);
    close(shellSide);
    close(terminal);
}

}  // namespace
}  // namespace gleaner
