#pragma once

namespace gleaner {

// Threads that open and close many files at once all queue on the process's one table of
// descriptors. A worker thread can move to a table of its own, where its opens and closes wait
// for nobody. A descriptor opened there means nothing on another thread; a descriptor of the
// process's table is read there through a copy of it (DescriptorHere).

// On a worker thread: moves it to a table of its own that holds none of the process's
// descriptors but standard error, unless it is there already; the move takes none of them
// either. False, and the thread left on the process's table, where the system does not allow
// the move or the copies it needs, and under valgrind.
bool useOwnDescriptorTable();

// Whether this thread has a table of its own.
bool onOwnDescriptorTable();

// Whether a descriptor just opened in the process's table, ahead of the main thread's need, leaves
// the main thread room there for its own opens: false for one among the last few numbers that the
// limit on open files allows. (The lowest free number is given, so the ones below it are taken.)
bool leavesRoomForMainThread(int descriptor);

// Tells that a descriptor was opened ahead in the process's table, where a worker holds one for
// a moment even when it gives it up at once.
void noteOpenAheadInProcessTable();

// After an open on the main thread that found no number free (error): whether to try it again,
// having waited a moment, because descriptors opened ahead in the process's table may have
// taken the last ones only for that moment. tries counts the waits; about a tenth of a second
// in all, and never where nothing was opened ahead there.
bool mayOpenAgainAfterReadAhead(int error, int& tries);

// A descriptor this thread can use for one it was given: itself when the thread uses the table
// the descriptor is in, and otherwise a copy made in this thread's own table of a descriptor of
// the process's, closed when this goes. valid() is false when no copy could be made (errno says why).
class DescriptorHere {
public:
    // ownTable: the descriptor was opened on a thread with a table of its own, and so is used
    // on that thread alone.
    DescriptorHere(int descriptor, bool ownTable);
    ~DescriptorHere();
    DescriptorHere(const DescriptorHere&) = delete;
    DescriptorHere& operator=(const DescriptorHere&) = delete;

    bool valid() const { return descriptor_ >= 0; }
    int get() const { return descriptor_; }

private:
    int descriptor_;
    bool copied_;
};

}  // namespace gleaner
