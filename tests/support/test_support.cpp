/*
 * Gives tests their surroundings: scratch directories, a temporary working directory, child
 * processes whose output is collected, a parallel search for a threshold, and a slowly fed pipe.
 * Both functions that start a child open close-on-exec pipes and prepare the program's image
 * before the fork, put the descriptors in place in the child, and close the parent's write ends so
 * that reading can finish before the child is waited for. Directories and the feeder's thread are
 * cleaned up by destructors, so they last as long as the objects that own them.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/exec_image.h"

namespace gleaner::testing {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // Without this break, npos + 1 would wrap to 0 and the text would be split again from its
        // start. A line feed at the very end adds no empty line.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place, so it needs a writable string, which afterwards holds
    // the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "gleaner-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors go into a code that nobody reads, because an exception leaving a destructor would end
    // the process.
    std::error_code ignored;
    // Restore permissions a test may have taken away, so that everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // A link is left alone, since changing permissions through it would reach its target,
        // perhaps outside this directory. The change is made before the increment descends, so a
        // locked directory can be entered.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    // The walk visits only what is below path_, so the directory itself is unlocked separately.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

// Replaces the contents of an existing file. The name must be relative: joining an absolute path
// would drop path_ altogether.
std::filesystem::path TempDir::write(const std::string& relative, const std::string& bytes) const {
    auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file;
}

std::filesystem::path TempDir::makeDirectory(const std::string& relative) const {
    auto directory = path_ / relative;
    std::filesystem::create_directories(directory);
    return directory;
}

// A file that cannot be opened gives an empty string, the same as an empty file; TerminalWindow
// polls for the pid on that basis.
std::string readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string dosName(const std::filesystem::path& hostPath) {
    std::string name = "C:" + hostPath.string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// The old directory is saved before the body changes it. The current directory belongs to the
// whole process, so cases running on parallel threads share it.
WorkingDirectory::WorkingDirectory(const std::filesystem::path& directory) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
}

WorkingDirectory::~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
}

std::string commandOutput(const std::vector<std::string>& arguments) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Prepared before the fork, because the child of a process with several threads may call only
    // async-signal-safe functions until exec, which rules out allocating memory.
    const ExecImage image(arguments, {{"TMUX", std::nullopt}});
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // The copies made by dup2 do not inherit close-on-exec, so they survive the exec while the
        // original descriptors close.
        dup2(out[1], 1);
        dup2(nothing, 0);
        image.run();
    }
    close(nothing);
    // As long as the parent held a write end, read would never report the end of the output.
    close(out[1]);
    std::string text;
    char buffer[8192];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
        if (got < 0 && errno != EINTR) break;
    }
    close(out[0]);
    // Waits only after the output has been read: a child blocked on a full pipe would never exit.
    // Its status is not passed on.
    waitpid(child, nullptr, 0);
    return text;
}

// Keeps failing below the threshold and passing at or above it while narrowing the range. From 0
// to 80 with step 5 and a threshold of 34, the first round tries 10, 20 up to 70 and leaves 30 to
// 40; the second tries 31, 32, 33, 35, 36, 37 and 38 and leaves 33 to 35, so 35 is the answer. The
// step must be at least 1, as a range of 1 has no value inside to try.
long leastPassing(long failing, long passing, long step, const std::function<bool(long)>& passes) {
    // Values tried at once in each round, which cuts the range into one part more.
    constexpr long tried = 7;
    while (passing - failing > step) {
        std::vector<long> values;
        for (long i = 1; i <= tried; ++i) {
            const long value = failing + (passing - failing) * i / (tried + 1);
            // In a narrow range the division repeats values or gives failing itself: from 0 to 4
            // it yields 0, 1, 1, 2, 2, 3, 3, of which 1, 2 and 3 are tried.
            if (value > failing && value < passing && (values.empty() || value != values.back())) {
                values.push_back(value);
            }
        }
        // Chars and not bools, since vector<bool> packs its elements into shared words, which the
        // threads would write at the same time.
        std::vector<char> passed(values.size(), 0);
        checkEachIndexAtOnce(values.size(), [&](std::size_t i) { passed[i] = passes(values[i]) ? 1 : 0; });
        const auto first = std::find(passed.begin(), passed.end(), 1);
        const auto at = static_cast<std::size_t>(first - passed.begin());
        // When nothing passed, at is the number of values, so failing moves up to the last one
        // tried and passing stays.
        if (at > 0) failing = values[at - 1];
        if (first != passed.end()) passing = values[at];
    }
    return passing;
}

// A quote inside the word closes the quoting, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'. An empty word becomes '' and so remains an argument.
std::string shellQuoted(const std::string& word) {
    std::string text = "'";
    for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

namespace {

// Reads once, after poll has reported the descriptor ready. End of stream or an error clears open,
// which ends the caller's interest in this pipe.
void drainInto(int fd, std::string& sink, bool& open) {
    char buffer[65536];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        sink.append(buffer, static_cast<std::size_t>(got));
    } else {
        open = false;
    }
}

}  // namespace

ProgramRun runGleaner(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                      const std::map<std::string, std::string>& environment) {
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv{GLEANER_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::map<std::string, std::optional<std::string>> changes;
    for (const auto& [name, value] : environment) changes[name] = value;
    const ExecImage image(std::move(argv), changes);
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(devNull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // A directory that cannot be entered shows up as exit status 126. _exit skips the parent's
        // buffered output and exit handlers, which the child has copies of.
        if (chdir(directory.c_str()) != 0) _exit(126);
        image.run();
    }
    close(devNull);
    close(outPipe[1]);
    close(errPipe[1]);
    ProgramRun run;
    bool outOpen = true;
    bool errOpen = true;
    // Both pipes are served together, because a child blocked on one full pipe would never close
    // the other.
    while (outOpen || errOpen) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        // A writer that closed may be reported by POLLHUP alone, and it takes the read to find the
        // end.
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP))) drainInto(outPipe[0], run.out, outOpen);
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP))) drainInto(errPipe[0], run.err, errOpen);
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A program ended by signal 9 gives 137, as a shell would report it.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The thread may start reading members at once, so thread_ is declared last in the class, after
// writer_ and stop_ have been set.
PipeFeeder::PipeFeeder(int writer, std::string bytes, std::size_t chunk)
    : writer_(writer), thread_(&PipeFeeder::feed, this, std::move(bytes), chunk) {}

// The flag is set before the join, so that feed leaves its waiting loop even when the reader takes
// nothing more.
PipeFeeder::~PipeFeeder() {
    stop_ = true;
    thread_.join();
}

void PipeFeeder::feed(std::string bytes, std::size_t chunk) {
    // A reader that has gone away answers EPIPE here rather than end the test by SIGPIPE.
    sigset_t broken;
    sigemptyset(&broken);
    sigaddset(&broken, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken, nullptr);
    const int flags = fcntl(writer_, F_GETFL);
    // Blocking writes wait for room; a non-blocking one could fail with EAGAIN, which the loop
    // below would take for a reader that has gone.
    fcntl(writer_, F_SETFL, flags & ~O_NONBLOCK);
    // The number of bytes still in the pipe; when it cannot be asked, 0 lets the feeding go on.
    const auto unread = [this] {
        int count = 0;
        return ioctl(writer_, FIONREAD, &count) == 0 ? count : 0;
    };
    for (std::size_t at = 0; at < bytes.size() && !stop_;) {
        while (unread() > 0 && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Ten bytes in chunks of 4 end at 4, 8 and 10. A chunk of 0 would never advance.
        const std::size_t end = std::min(at + chunk, bytes.size());
        // A write may take fewer bytes than offered, so the rest of the chunk follows without
        // waiting for the reader.
        while (at < end && !stop_) {
            const ssize_t put = write(writer_, bytes.data() + at, end - at);
            if (put > 0) {
                at += static_cast<std::size_t>(put);
            } else if (put < 0 && errno != EINTR) {
                stop_ = true;
            }
        }
    }
    // Reached after the last byte and after a stop alike; closing is what gives the reader its end
    // of file.
    close(writer_);
}

}  // namespace gleaner::testing
