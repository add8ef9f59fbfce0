#pragma once

namespace gleaner {

// The exclusive advisory lock (flock) that every run appending to a file takes: while one run
// holds it, no other reads the file's tail, cuts it or writes to it, so that the reports of runs
// appending at once interleave by whole writes and no run cuts bytes that another wrote.
// Async-signal-safe.
class AppendLock {
public:
    // How long a lock that someone else holds is waited for.
    enum class Wait {
        untilFree,  // as long as it takes; once the break key is pressed, about a second more
        briefly,    // about a second: a signal that ends the process must not wait for ever
    };

    // Takes the lock on descriptor (none when it is negative). It is not held when the wait ran
    // out or the file takes no locks; whoever asked then goes on without it.
    AppendLock(int descriptor, Wait wait) noexcept;
    // Lets go of the lock, when held.
    ~AppendLock();
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

    bool held() const { return descriptor_ >= 0; }
    // Lets go of the lock now.
    void release() noexcept;

private:
    int descriptor_ = -1;
};

}  // namespace gleaner
