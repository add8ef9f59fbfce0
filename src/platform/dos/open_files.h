#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/dos_types.h"

namespace gleaner {

class OffsetFile;

// The files the DOS services opened, as readers and writers use them: their kind and identity,
// reads, writes at the end, the report file's lines, a list's lines, and closing. A refusal is
// raised as a RunError carrying its DOS error number and the name the file was opened by.
class OpenFiles {
public:
    virtual ~OpenFiles() = default;

    // What the open file is: a regular file, a stream, a disk, or a character device (CON, NUL, a terminal...).
    virtual FileKind fileKind(FileNumber file) = 0;
    // Whether the two open files are one file on disk, whatever names reached them; a DOS
    // device is no file on disk.
    virtual bool sameFile(FileNumber one, FileNumber other) = 0;
    // Whether the open file is the regular file that standard output (handle 1) writes to.
    virtual bool isStandardOutput(FileNumber file) = 0;
    // Whether a file opened at offsets (on any thread) is the open file given, the report file,
    // or the regular file that standard output writes to: a file the run writes to.
    virtual std::function<bool(const OffsetFile&)> writtenFileTest(std::optional<FileNumber> file) = 0;
    // The open regular file, to be read at offsets from other threads while the services go on
    // with other work; nothing for any other kind. It must be let go of before the file is closed.
    virtual std::shared_ptr<OffsetFile> offsetFile(FileNumber file) = 0;

    // Reads up to count bytes; fewer only at the end; none at the end is no failure. A stream
    // is waited on until count bytes or its end have come; the break key ends the wait with
    // RunInterrupted. A character device is never waited on: what it has now is its end.
    virtual std::size_t readBytes(FileNumber file, char* buffer, std::size_t count) = 0;
    // From now on every wait on a stream, of readBytes or of a list's lines (which have 0 bytes
    // in hand), is ended and asked again as wait says; an empty one lets waits last until bytes
    // come, as they do at first.
    virtual void watchStreamWaits(StreamWait wait) = 0;
    // The file's length now; a disk's size; 0 for a stream or character device; the position
    // is unchanged.
    virtual std::uint64_t fileLength(FileNumber file) = 0;
    virtual void seek(FileNumber file, std::uint64_t position) = 0;
    // Writes all bytes at the end of the file, holding its lock (see whileLocked) meanwhile; a
    // short write raises error 61 (disk full). A write that fails part way leaves none of its
    // bytes there, unless something else was written to the file after them.
    virtual void writeBytes(FileNumber file, std::string_view bytes) = 0;
    // Lets the handlers of the signals that end the process write lines (whole lines, whose
    // bytes stay in place and only grow at their end) to the file before it ends, until they
    // are written by writeEndedLines, the file is closed, or other lines are noted. After them
    // come the shown bytes that follow them: whole lines the screen has shown, which become
    // lines in their turn, and which writeEndedLines leaves watched where they are. Asked again
    // as lines are added or shown; empty lines let the handlers write none.
    virtual void noteEndedLines(FileNumber file, std::string_view lines, std::size_t shown) noexcept = 0;
    // The lines noted, with their shown bytes, copied as they are to where lines starts: the
    // handlers write them from there, as if noted there all along.
    virtual void noteLinesMoved(std::string_view lines) noexcept = 0;
    // Writes lines (whole lines, ending at lineEnds) at the end of the file with one write,
    // holding the file's lock, with the signals whose handlers write them held off meanwhile,
    // so that no line is written twice; the handlers then forget them. A short write raises
    // error 61; one that fails part way leaves there the lines it wrote whole, and the lines
    // that did not fit are lost.
    virtual void writeEndedLines(FileNumber file, std::string_view lines, std::span<const std::uint32_t> lineEnds) = 0;
    // Cuts the file to length bytes.
    virtual void truncateFile(FileNumber file, std::uint64_t length) = 0;
    // Runs work holding the file's exclusive lock, which every write to it here takes too: no
    // other run writes to the file meanwhile. Waits while another holds it; throws
    // RunInterrupted when the break key ended the wait. A file that takes no lock is
    // worked on without it.
    virtual void whileLocked(FileNumber file, const std::function<void()>& work) = 0;

    // The next line of a list file (line ends CR, CR LF or LF; Ctrl-Z ends the file); of a
    // line longer than 65535 bytes only the first 65535 are kept. Raises error 62 when nothing is left.
    // A line of a stream is given once its line end or the stream's end has come.
    virtual std::string readLine(FileNumber file) = 0;
    // No byte is left, or the next byte is Ctrl-Z; a stream is waited on for its next byte.
    virtual bool atEndOfFile(FileNumber file) = 0;
    // Whether a whole line waits for readLine now. Where the bytes run out, the list is not
    // ended as atEndOfFile ends it: a line begun stays open, and a later call reads on from
    // there, so that lines added to the file meanwhile are seen.
    virtual bool lineWaits(FileNumber file) = 0;

    // Closes the file; no effect when it is not open.
    virtual void closeFile(FileNumber file) noexcept = 0;
    // Closes a file that was written to; no effect when it is not open. A close that tells of
    // a write lost on the way raises error 61 when there was no room for it, 75 otherwise.
    virtual void closeWrittenFile(FileNumber file) = 0;
    // Closes every file opened here.
    virtual void closeAll() noexcept = 0;
};

}  // namespace gleaner
