/*
 * Runs the DOS file services against real files in temporary directories: resolving names,
 * searching, opening, creating, and then reading and writing through file numbers. DosServices
 * turns a DOS name into a host entry and answers a number, which files() uses until it is closed.
 * Failures arrive as RunError and are compared by error number. The services keep state between
 * calls, namely a current directory for a drive, the last search and directory listings, so many
 * tests depend on the order of their steps. Changes made directly through TempDir go behind the
 * services' back, which is how kept state is told from fresh state.
 */
#include "platform/dos/dos_services.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/run_error.h"
#include "platform/dos/dos_names.h"
#include "support/test_support.h"

namespace gleaner {
namespace {

namespace fs = std::filesystem;
using gleaner::testing::dosName;
using gleaner::testing::TempDir;
using Names = std::vector<std::string>;

// Changes ASCII letters alone, matching how names are compared, so other bytes of a path still
// find their entry.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The error number the call raises, or 0 when it raises none.
template <typename Call>
std::uint16_t errorOf(Call&& call) {
    // An exception of another type passes through and fails the test, so 0 means that the call
    // returned normally.
    try {
        call();
    } catch (const RunError& error) {
        return error.errorNumber;
    }
    return 0;
}

// An empty name ends the search. Running this replaces the search that dos holds, and with it the
// directory that OpenBase::lastSearchDirectory refers to.
Names searchAll(DosServices& dos, std::string_view pattern, SearchAttributes attributes) {
    Names names;
    for (auto name = dos.findFirst(pattern, attributes); !name.empty(); name = dos.findNext()) names.push_back(name);
    return names;
}

// Reads at most 65536 bytes from the current position and cuts the buffer to the count that came.
// Longer content would be answered in part.
std::string readAll(DosServices& dos, FileNumber file) {
    std::string bytes(1 << 16, '\0');
    bytes.resize(dos.files().readBytes(file, bytes.data(), bytes.size()));
    return bytes;
}

// The effective user is the one whose rights the host checks on an open.
bool runningAsRoot() { return geteuid() == 0; }

class DosServicesTest : public ::testing::Test {
protected:
    // The services start in the directory the tests were run from. Moving them here lets tests use
    // short relative names, while the process stays where it was.
    void SetUp() override { dos_.changeDirectory(dosName(dir_.path())); }

    // A directory whose times are within the step of the clock they come from may change
    // without a change in them: its listing is read again at every lookup, never kept.
    static void letListingsBeKept() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

    // The host file that name reaches, checked against the file that its host spelling opens.
    void expectOpens(std::string_view name, const fs::path& expected) {
        // The path is made relative to the temporary directory and given backslashes, so the
        // services' current directory must still be that one. Spelled in host case, the name takes
        // its exact entry even beside look-alikes.
        std::string spelled = expected.lexically_relative(dir_.path()).string();
        std::replace(spelled.begin(), spelled.end(), '/', '\\');
        const FileNumber file = dos_.openExisting(name, FileAccess::readOnly);
        const FileNumber wanted = dos_.openExisting(spelled, FileAccess::readOnly);
        EXPECT_TRUE(dos_.files().sameFile(file, wanted)) << expected;
        dos_.files().closeFile(file);
        dos_.files().closeFile(wanted);
    }

    // Declared before dos_, so the services are destroyed first, while their directory still
    // exists.
    TempDir dir_;
    DosServices dos_;
};

TEST(DosServicesStart, CurrentDirectoryIsTheWorkingDirectoryInHostCase) {
    const fs::path start = fs::current_path();
    DosServices dos;
    EXPECT_EQ(dos.currentDirectory(), dosName(start));
    dos.changeDirectory("C:\\");
    EXPECT_EQ(dos.currentDirectory(), "C:\\");
    EXPECT_EQ(fs::current_path(), start) << "the process itself never changes directory";
}

TEST(DosServicesStart, RemovedWorkingDirectoryRaisesPathNotFound) {
    TempDir dir;
    const fs::path start = fs::current_path();
    const fs::path gone = dir.makeDirectory("gone");
    // The process stands in the directory when it is removed, which leaves it without a working
    // directory that can be named.
    ASSERT_EQ(chdir(gone.c_str()), 0);
    fs::remove(gone);
    DosServices dos;  // made without a working directory
    // Construction has to succeed without a directory. The error comes when the current directory
    // is asked for.
    const std::uint16_t error = errorOf([&] { dos.currentDirectory(); });
    // The process goes back before anything is checked, so that a failure cannot leave later tests
    // in a removed directory.
    ASSERT_EQ(chdir(start.c_str()), 0);
    EXPECT_EQ(error, errors::pathNotFound);
}

// C: starts in the working directory and reaches names relative to it, above it too; a mark
// returns to the very directory, even once it has been renamed.
TEST(DosServicesStart, NamesResolveRelativeToTheWorkingDirectory) {
    TempDir dir;
    dir.write("up.txt", "up");
    dir.write("a/b/here.txt", "here");
    const testing::WorkingDirectory cwd(dir.path() / "a" / "b");
    // Made after the process has moved, because the working directory at this point is where C:
    // starts.
    DosServices dos;
    const auto opens = [&](std::string_view name) {
        const FileNumber file = dos.openExisting(name, FileAccess::readOnly);
        std::string bytes = readAll(dos, file);
        dos.files().closeFile(file);
        return bytes;
    };
    // The mark is set in a\b, before the change of directory below, and is used again at the end.
    dos.markStartDirectory();
    EXPECT_EQ(opens("..\\..\\UP.TXT"), "up");
    std::string farAbove;
    // Sixteen levels are meant to exceed the depth of the temporary directory. The surplus ones
    // stay at the root, and substr(3) drops "C:\" from the full name so that the rest continues
    // from there.
    for (int level = 0; level < 16; ++level) farAbove += "..\\";
    EXPECT_EQ(opens(farAbove + dosName(dir.path() / "up.txt").substr(3)), "up") << "no way above the root";
    EXPECT_EQ(opens("..\\B\\here.txt"), "here");
    dos.changeDirectory("..\\..");
    EXPECT_EQ(dos.currentDirectory(), dosName(dir.path()));
    EXPECT_EQ(searchAll(dos, "*.TXT", SearchAttributes::normalOnly), Names{"up.txt"});
    // The old path a\b no longer exists, so a mark kept as text would lead nowhere. The directory
    // is reached all the same and reported under its new name.
    fs::rename(dir.path() / "a", dir.path() / "moved");
    dos.returnToStartDirectory();
    EXPECT_EQ(dos.currentDirectory(), dosName(dir.path() / "moved" / "b"));
    EXPECT_EQ(opens("HERE.TXT"), "here");
}

TEST_F(DosServicesTest, CurrentDirectoryFollowsChanges) {
    dir_.makeDirectory("Sub/Deeper");
    EXPECT_EQ(dos_.currentDirectory(), dosName(dir_.path()));
    // The change is asked for in another case, and the directory is then reported in the spelling
    // the host has.
    dos_.changeDirectory("SUB\\deeper");
    EXPECT_EQ(dos_.currentDirectory(), dosName(dir_.path() / "Sub" / "Deeper"));
    dos_.changeDirectory("..");
    EXPECT_EQ(dos_.currentDirectory(), dosName(dir_.path() / "Sub"));
    dos_.changeDirectory("\\");
    EXPECT_EQ(dos_.currentDirectory(), "C:\\");
}

struct NameCase {
    std::string name;
    std::string host;  // below the temporary directory
};

TEST_F(DosServicesTest, NameTable) {
    dir_.write("Notes.txt", "n");
    dir_.write("Sub/Deep.TXT", "d");
    dir_.write("my notes.v2.txt", "m");
    dir_.write("Twin", "T");
    dir_.write("twin", "t");
    dir_.write("x.y.z", "x");
    const std::string here = dosName(dir_.path());
    // Dropping the two characters "C:" leaves a name that starts with a backslash, which is
    // resolved from the root of the current drive.
    const std::string fromRoot = here.substr(2);
    // "TWIN" and "tWIN" match neither entry exactly, so they take the first in search order, which
    // is "Twin" because 'T' sorts before 't'. The exact spellings reach their own files. The other
    // rows mix separators, dots, drive prefixes and full paths on the way to one file.
    const std::vector<NameCase> cases = {
        {"NOTES.TXT", "Notes.txt"},
        {"notes.txt", "Notes.txt"},
        {"SUB\\DEEP.TXT", "Sub/Deep.TXT"},
        {"sub/deep.txt", "Sub/Deep.TXT"},
        {".\\sub\\..\\Notes.txt", "Notes.txt"},
        {"MY NOTES.V2.TXT", "my notes.v2.txt"},
        {"X.Y.Z", "x.y.z"},
        {"Twin", "Twin"},
        {"twin", "twin"},
        {"TWIN", "Twin"},
        {"tWIN", "Twin"},
        {"C:NOTES.TXT", "Notes.txt"},
        {"c:sub\\deep.txt", "Sub/Deep.TXT"},
        {here + "\\Sub\\Deep.TXT", "Sub/Deep.TXT"},
        {upper(here) + "\\NOTES.TXT", "Notes.txt"},
        {fromRoot + "\\notes.txt", "Notes.txt"},
        {here + "\\SUB\\..\\..\\" + dir_.path().filename().string() + "\\notes.txt", "Notes.txt"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        expectOpens(row.name, dir_.path() / row.host);
    }
}

TEST_F(DosServicesTest, NamesAreCutAt255) {
    const std::string name(255, 'n');
    dir_.write(name, "long");
    // The 262 characters are cut to the first 255, which is the name of the file.
    expectOpens(name + "ignored", dir_.path() / name);
}

TEST_F(DosServicesTest, MappedDrives) {
    dir_.write("d/File.txt", "root of D");
    dir_.write("d/sub/x.txt", "in D:\\SUB");
    dir_.write("x.txt", "on C");
    // A lower-case drive letter and a closing slash on the path are both accepted. The entry for C
    // changes nothing: C: still reaches the whole host tree, as the next call shows. The directory
    // for E is missing, which does not matter until a file is opened there.
    DosServices dos({{'d', (dir_.path() / "d").string() + "/"}, {'C', "/nowhere"}, {'E', "/nowhere"}});
    dos.changeDirectory(dosName(dir_.path()));
    const auto opens = [&](std::string_view name) {
        const FileNumber file = dos.openExisting(name, FileAccess::readOnly);
        std::string bytes = readAll(dos, file);
        dos.files().closeFile(file);
        return bytes;
    };
    EXPECT_EQ(opens("D:\\FILE.TXT"), "root of D");
    EXPECT_EQ(opens("d:file.txt"), "root of D");
    EXPECT_EQ(opens("D:\\..\\..\\FILE.TXT"), "root of D") << "no way above a drive's root";
    // Each drive has its own current directory. This moves D: alone, so "D:X.TXT" and "X.TXT"
    // reach different files afterwards.
    dos.changeDirectory("D:\\SUB");
    EXPECT_EQ(opens("D:X.TXT"), "in D:\\SUB");
    EXPECT_EQ(opens("X.TXT"), "on C") << "changing D: leaves C: current";
    EXPECT_EQ(dos.currentDirectory(), dosName(dir_.path()));
    // A drive without a pattern lists all of that drive's current directory, here D:\SUB. It also
    // makes that the directory of the last search, which the following open relies on.
    EXPECT_EQ(searchAll(dos, "D:", SearchAttributes::normalOnly), Names{"x.txt"});
    const FileNumber found = dos.openExisting("x.txt", FileAccess::readOnly, OpenBase::lastSearchDirectory);
    EXPECT_EQ(readAll(dos, found), "in D:\\SUB") << "a found name opens on the drive it was found on";
    dos.files().closeFile(found);
    // A drive that was never mapped is unavailable to every call. E: is mapped, so its missing
    // directory shows up as a file that is not found.
    EXPECT_EQ(errorOf([&] { dos.openExisting("Q:\\X.TXT", FileAccess::readOnly); }), errors::deviceUnavailable);
    EXPECT_EQ(errorOf([&] { dos.changeDirectory("Q:\\"); }), errors::deviceUnavailable);
    EXPECT_EQ(errorOf([&] { dos.findFirst("Q:*.*", SearchAttributes::normalAndHidden); }), errors::deviceUnavailable);
    EXPECT_EQ(errorOf([&] { dos.openExisting("E:\\X.TXT", FileAccess::readOnly); }), errors::fileNotFound);
}

TEST_F(DosServicesTest, ChangeDirectoryRefusals) {
    dir_.write("file.txt", "f");
    dir_.makeDirectory("real");
    // The two patterns would match the directory "real", yet a change of directory takes no
    // wildcards. A file and an empty path are refused with the same error as a missing directory.
    for (const char* path : {"re*", "rea?", "missing", "missing\\real", "file.txt", ""}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(errorOf([&] { dos_.changeDirectory(path); }), errors::pathNotFound);
    }
    // A refused change leaves the current directory as it was.
    EXPECT_EQ(dos_.currentDirectory(), dosName(dir_.path()));
}

struct SearchCase {
    std::string pattern;
    SearchAttributes attributes;
    Names expected;
};

TEST_F(DosServicesTest, SearchTable) {
    // "c:odd.txt" and "star*.txt" appear in none of the results below, since no DOS name could
    // open them. "nul.txt" does appear, because a host entry goes before the device of that name.
    for (const char* name : {"a.txt", "B.TXT", ".hidden.txt", "readonly.txt", "noext", "nul.txt", "c:odd.txt",
                             "star*.txt", "sub/inner.txt"}) {
        dir_.write(name, "x");
    }
    fs::permissions(dir_.path() / "readonly.txt", fs::perms::owner_read);
    dir_.makeDirectory("dir.txt");
    ASSERT_EQ(mkfifo((dir_.path() / "fifo.txt").c_str(), 0600), 0);
    // The links lead to a file, a FIFO, nothing and a directory. A search judges a link by its
    // target, so the last two are never found.
    fs::create_symlink("a.txt", dir_.path() / "link.txt");
    fs::create_symlink("fifo.txt", dir_.path() / "fifolink.txt");
    fs::create_symlink("missing", dir_.path() / "broken.txt");
    fs::create_symlink("dir.txt", dir_.path() / "dirlink.txt");
    // Binding the socket creates an entry in the directory that is neither a file nor a FIFO, and
    // that is not found even by its exact name.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir_.path() / "sock.txt").string();
    // sun_path is an array of fixed size. The path must leave room for its terminating zero, which
    // the copy includes.
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    const auto hidden = SearchAttributes::normalAndHidden;
    const auto normal = SearchAttributes::normalOnly;
    const std::string here = dosName(dir_.path());
    // A name with a leading dot counts as hidden and is left out of a normal search, even when it
    // is spelled out. A bare drive or a path ending in a separator lists everything, whereas an
    // empty pattern finds nothing. Results come in search order, so "a.txt" goes before "B.TXT".
    const std::vector<SearchCase> cases = {
        {"*.TXT", hidden, {".hidden.txt", "a.txt", "B.TXT", "link.txt", "nul.txt", "readonly.txt"}},
        {"*.txt", normal, {"a.txt", "B.TXT", "link.txt", "nul.txt", "readonly.txt"}},
        {"*.*", normal, {"a.txt", "B.TXT", "link.txt", "noext", "nul.txt", "readonly.txt"}},
        {"*", hidden, {".hidden.txt", "a.txt", "B.TXT", "link.txt", "noext", "nul.txt", "readonly.txt"}},
        {"?.TXT", normal, {"a.txt", "B.TXT"}},
        {"b.txt", normal, {"B.TXT"}},
        {".hidden.txt", normal, {}},
        {".HIDDEN.TXT", hidden, {".hidden.txt"}},
        {"readonly.txt", normal, {"readonly.txt"}},
        {"dir.txt", hidden, {}},
        {"dirlink.txt", hidden, {}},
        // A FIFO is found where it is named, never by a pattern.
        {"FIFO.TXT", hidden, {"fifo.txt"}},
        {"fifo.txt", normal, {"fifo.txt"}},
        {"fifolink.txt", normal, {"fifolink.txt"}},
        {"fifo.tx?", hidden, {}},
        {"C:\\DEV\\ZERO", hidden, {}},
        {"sock.txt", hidden, {}},
        {"broken.txt", hidden, {}},
        {"NUL.TXT", hidden, {"nul.txt"}},
        {"nul", hidden, {}},
        {".", hidden, {}},
        {"..", hidden, {}},
        {"nothing*", hidden, {}},
        {"SUB\\*.*", normal, {"inner.txt"}},
        {here + "\\", normal, {"a.txt", "B.TXT", "link.txt", "noext", "nul.txt", "readonly.txt"}},
        {"C:", normal, {"a.txt", "B.TXT", "link.txt", "noext", "nul.txt", "readonly.txt"}},
        {here + "\\sub\\", normal, {"inner.txt"}},
        {"", hidden, {}},
    };
    // Waiting lets the first pass keep its listings, so that the second one really tests them.
    letListingsBeKept();
    for (const char* pass : {"fresh listings", "kept listings"}) {
        for (const auto& row : cases) {
            SCOPED_TRACE(row.pattern + ", " + pass);
            EXPECT_EQ(searchAll(dos_, row.pattern, row.attributes), row.expected);
            // findsAny has to agree with the full search on every row, including those that find
            // nothing.
            EXPECT_EQ(dos_.findsAny(row.pattern, row.attributes), !row.expected.empty());
        }
    }
    close(sock);
}

// A search of a big directory against its definition: a plain listing, kept by the DOS rules
// and sorted whole. Look-alikes, names no DOS name reaches, hidden names, directories and links
// are mixed among thousands of names, so that the order is settled in several batches.
TEST_F(DosServicesTest, ABigSearchFindsWhatASortOfAPlainListingGives) {
    const Names stems{"readme", "README", "ReadMe.", "file.txt", "FILE.TXT", "File.Txt", "\xE9t\xE9.txt",
                      "c:odd",  "star*x", "com1:x",  ".hidden",  "a",        "A_",       "LONGSHAREDSTART"};
    // 700 rounds of 14 stems make 9800 files. The number goes at the end, so names with a common
    // stem stay alike for a long stretch and the order is decided late.
    for (int i = 0; i < 700; ++i) {
        for (const std::string& stem : stems) dir_.write(stem + std::to_string(i), "");
    }
    // Both match some of the patterns below by name, and are left out because they are
    // directories.
    for (const char* name : {"dir.txt5", "DIR7"}) dir_.makeDirectory(name);
    fs::create_symlink("readme5", dir_.path() / "linked5");
    fs::create_symlink("missing", dir_.path() / "broken5");
    fs::create_symlink("DIR7", dir_.path() / "dirlink5");

    for (const auto& [pattern, attributes] :
         {std::pair{"*.*", SearchAttributes::normalAndHidden}, std::pair{"*.*", SearchAttributes::normalOnly},
          std::pair{"*.TXT?", SearchAttributes::normalOnly}, std::pair{"?E*5", SearchAttributes::normalAndHidden}}) {
        SCOPED_TRACE(pattern);
        Names expected;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            const std::string name = entry.path().filename().string();
            if (attributes == SearchAttributes::normalOnly && name.front() == '.') continue;
            // is_regular_file follows links, so "linked5" is expected while the broken link and
            // the link to a directory are not.
            if (reachableByDosName(name) && matchesPattern(pattern, name) && fs::is_regular_file(entry.path())) {
                expected.push_back(name);
            }
        }
        std::sort(expected.begin(), expected.end(),
                  [](const std::string& left, const std::string& right) { return listsBefore(left, right); });
        // Guards against two empty results agreeing with each other.
        ASSERT_GT(expected.size(), 10U);
        EXPECT_EQ(searchAll(dos_, pattern, attributes), expected);
    }
}

// "NAME." is NAME without an extension, for a file, a directory, a pattern and a new file alike.
TEST_F(DosServicesTest, ATrailingDotMeansNoExtension) {
    dir_.write("noext", "n");
    dir_.write("noext.txt", "t");
    dir_.write("Other", "o");
    dir_.write("sub/inner", "i");
    // "noext.txt" has an extension and "sub" is a directory, so two names remain.
    EXPECT_EQ(searchAll(dos_, "*.", SearchAttributes::normalOnly), (Names{"noext", "Other"}));
    EXPECT_EQ(searchAll(dos_, "NOEXT.", SearchAttributes::normalOnly), Names{"noext"});
    // The dot is dropped from the directory part as well as from the last component.
    EXPECT_TRUE(dos_.findsAny("SUB.\\INNER.", SearchAttributes::normalOnly));
    expectOpens("NOEXT.", dir_.path() / "noext");
    expectOpens("sub.\\inner.", dir_.path() / "sub" / "inner");
    // The new file is made without the dot, so that the host holds the name every other call looks
    // for.
    dos_.files().closeFile(dos_.createFile("NEW."));
    EXPECT_TRUE(fs::exists(dir_.path() / "NEW"));
    EXPECT_FALSE(fs::exists(dir_.path() / "NEW."));
}

// Of entries that differ only in case, a name takes its exact spelling when that is of the kind
// asked for, else the first of that kind in search order: a file for the last component (a FIFO
// too, as the name has no wildcards), a directory for a directory part; a link counts by what it
// leads to. The search finds what the open opens, and a create appends to it.
TEST_F(DosServicesTest, LookAlikeNamesTakeTheEntryOfTheKindAskedFor) {
    // The entries differ in case alone and mostly in kind: a file beside a directory, a FIFO
    // beside a file, two files, and a file beside a link to a directory.
    dir_.write("readme", "file");
    dir_.makeDirectory("README");
    dir_.write("DATA", "file");
    dir_.write("data/x.txt", "x");
    ASSERT_EQ(mkfifo((dir_.path() / "LOG").c_str(), 0600), 0);
    dir_.write("log", "file");
    dir_.write("Twin", "T");
    dir_.write("twin", "t");
    dir_.write("Notes", "file");
    dir_.write("real/inner.txt", "i");
    fs::create_symlink("real", dir_.path() / "notes");
    struct LookAlikeCase {
        std::string name;
        Names found;
        std::string opens;  // below the temporary directory
    };
    // "README" spells the directory exactly, but a last component asks for a file, so "readme" is
    // taken. "Log" has no exact entry and goes to the FIFO "LOG", first in search order. In
    // "NOTES\INNER.TXT" the file "Notes" is passed over, because a directory part needs the link
    // that leads to one.
    const std::vector<LookAlikeCase> cases = {
        {"README", {"readme"}, "readme"},
        {"Readme", {"readme"}, "readme"},
        {"readme", {"readme"}, "readme"},
        {"Data\\x.txt", {"x.txt"}, "data/x.txt"},
        {"DATA\\X.TXT", {"x.txt"}, "data/x.txt"},
        {"LOG", {"LOG"}, "LOG"},
        {"Log", {"LOG"}, "LOG"},
        {"log", {"log"}, "log"},
        {"TWIN", {"Twin"}, "Twin"},
        {"twin", {"twin"}, "twin"},
        {"notes", {"Notes"}, "Notes"},
        {"NOTES\\INNER.TXT", {"inner.txt"}, "real/inner.txt"},
    };
    const auto hidden = SearchAttributes::normalAndHidden;
    // The second pass finds in the listings that the first one kept what it found in fresh ones.
    letListingsBeKept();
    for (const char* pass : {"fresh listings", "kept listings"}) {
        for (const auto& row : cases) {
            SCOPED_TRACE(row.name + ", " + pass);
            EXPECT_EQ(searchAll(dos_, row.name, hidden), row.found);
            EXPECT_TRUE(dos_.findsAny(row.name, SearchAttributes::normalOnly));
            expectOpens(row.name, dir_.path() / row.opens);
        }
    }
    EXPECT_EQ(searchAll(dos_, "LO*", hidden), Names{"log"}) << "a pattern finds regular files only";
    EXPECT_EQ(searchAll(dos_, "Data\\*.*", hidden), Names{"x.txt"});
    // The directory "README" is passed over here too, so the create opens the existing "readme".
    // Both numbers are held open together to compare what they refer to.
    const FileNumber report = dos_.createFile("README");
    const FileNumber readme = dos_.openExisting("readme", FileAccess::readOnly);
    EXPECT_TRUE(dos_.files().sameFile(report, readme));
    dos_.files().closeFile(readme);
    dos_.files().closeFile(report);
    // "DATA" comes first in search order but is a file, so the change of directory goes on to
    // "data".
    dos_.changeDirectory("Data");
    EXPECT_EQ(dos_.currentDirectory(), dosName(dir_.path() / "data"));
}

// A look-alike made after a directory's listing was kept is seen as soon as the directory's
// times tell of it, and a name missing from a kept listing is looked for in a fresh one.
TEST_F(DosServicesTest, AKeptListingGivesWayToTheDirectoryAsItIsNow) {
    dir_.write("notes.txt", "lower");
    // Once the directory's times are old enough, the next search keeps the listing it reads.
    letListingsBeKept();
    EXPECT_EQ(searchAll(dos_, "Notes.Txt", SearchAttributes::normalOnly), Names{"notes.txt"});
    dir_.write("NOTES.txt", "first in search order");
    // Spelled differently from the search before, since the very same pattern would be answered
    // from the last search without looking at the directory. 'N' sorts before 'n', so the new file
    // is now the one the name means.
    EXPECT_EQ(searchAll(dos_, "notes.TXT", SearchAttributes::normalOnly), Names{"NOTES.txt"});
    expectOpens("Notes.Txt", dir_.path() / "NOTES.txt");
    // This write may fall in the same clock step as the one before, in which case the directory's
    // times do not change. The name is found even so, because missing it in a kept listing leads
    // to a fresh one.
    dir_.write("late.txt", "made at once");
    EXPECT_TRUE(dos_.findsAny("LATE.TXT", SearchAttributes::normalOnly));
    expectOpens("LATE.TXT", dir_.path() / "late.txt");
    dos_.files().closeFile(dos_.createFile("Made.txt"));
    // A file created through the services is found at once, in the case it was given.
    EXPECT_EQ(searchAll(dos_, "MADE.TXT", SearchAttributes::normalOnly), Names{"Made.txt"});
}

// The working directory's kept listing is checked through a descriptor of it, not its name.
TEST(DosServicesStart, AKeptListingOfTheWorkingDirectoryGivesWayToItAsItIsNow) {
    const TempDir dir;
    const testing::WorkingDirectory cwd(dir.path());
    DosServices dos;
    dir.write("notes.txt", "lower");
    // Gives the directory's times the age at which its listing may be kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(searchAll(dos, "Notes.Txt", SearchAttributes::normalOnly), Names{"notes.txt"});
    dir.write("NOTES.txt", "first in search order");
    // The leading ".\" still means the working directory, and the other spelling keeps the last
    // search from answering.
    EXPECT_EQ(searchAll(dos, ".\\notes.TXT", SearchAttributes::normalOnly), Names{"NOTES.txt"});
    std::string path;
    bool listedRegular = false;
    EXPECT_TRUE(dos.hostPathToOpen(".\\NOTES.TXT", OpenBase::currentDirectory, path, listedRegular));
    // The path is relative to the working directory, has the host's spelling, and carries no "./"
    // in front.
    EXPECT_EQ(path, "NOTES.txt");
}

TEST_F(DosServicesTest, SearchErrors) {
    dir_.write("file.txt", "f");
    // A missing directory is an error, unlike a pattern that matches nothing in a directory that
    // exists, which answers an empty name. A file used as a directory part gives the same error.
    EXPECT_EQ(errorOf([&] { dos_.findFirst("nodir\\*.*", SearchAttributes::normalAndHidden); }), errors::pathNotFound);
    EXPECT_EQ(errorOf([&] { dos_.findFirst("nodir\\", SearchAttributes::normalAndHidden); }), errors::pathNotFound);
    EXPECT_EQ(errorOf([&] { dos_.findFirst("file.txt\\*.*", SearchAttributes::normalAndHidden); }),
              errors::pathNotFound);
    EXPECT_EQ(dos_.findNext(), "") << "a failed search leaves no search behind";
    EXPECT_EQ(errorOf([&] { dos_.findsAny("nodir\\*.*", SearchAttributes::normalAndHidden); }), errors::pathNotFound);
}

// The same search asked again finds what it found, unless a file was made in the directory
// it read, or a directory changed, through the services in between: then it reads it again.
TEST_F(DosServicesTest, TheSameSearchAgainIsAnsweredFromTheLastOne) {
    const auto hidden = SearchAttributes::normalAndHidden;
    dir_.makeDirectory("SUB");
    dir_.write("a.txt", "a");
    EXPECT_EQ(searchAll(dos_, "*.TXT", hidden), Names{"a.txt"});
    // Written behind the services' back, so repeating "*.TXT" does not show it. "*.txt" differs in
    // spelling, counts as another search and reads the directory again.
    dir_.write("b.txt", "b");
    EXPECT_EQ(searchAll(dos_, "*.TXT", hidden), Names{"a.txt"});
    EXPECT_EQ(searchAll(dos_, "*.txt", hidden), (Names{"a.txt", "b.txt"})) << "another pattern";
    dir_.write("c.txt", "c");
    // A create in SUB does not touch the directory that was searched, so "c.txt" stays unseen for
    // now.
    dos_.files().closeFile(dos_.createFile("SUB\\made.txt"));
    EXPECT_EQ(searchAll(dos_, "*.txt", hidden), (Names{"a.txt", "b.txt"})) << "made elsewhere";
    // A create in the searched directory drops the old answer. The next search reads again and
    // picks up "c.txt" along with "d.txt".
    dos_.files().closeFile(dos_.createFile("d.txt"));
    EXPECT_EQ(searchAll(dos_, "*.txt", hidden), (Names{"a.txt", "b.txt", "c.txt", "d.txt"}));
    dir_.write("e.txt", "e");
    // Changing directory drops the answer even when it leads to the same place, so "e.txt"
    // appears.
    dos_.changeDirectory(dosName(dir_.path()));
    EXPECT_EQ(searchAll(dos_, "*.txt", hidden), (Names{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}));
}

TEST_F(DosServicesTest, SearchSurvivesFileWorkAndOpensWhereItLooked) {
    dir_.write("sub/one.txt", "sub one");
    dir_.write("sub/two.txt", "sub two");
    dir_.write("one.txt", "top one");
    dir_.write("other.txt", "other");
    // This starts the search that the rest of the test continues. findsAny, an open, a close and a
    // change of directory all come before the next findNext, and none may disturb its position or
    // its directory.
    EXPECT_EQ(dos_.findFirst("SUB\\*.TXT", SearchAttributes::normalAndHidden), "one.txt");
    EXPECT_TRUE(dos_.findsAny("*.TXT", SearchAttributes::normalAndHidden)) << "asked beside the search";

    const FileNumber other = dos_.openExisting("other.txt", FileAccess::readOnly);
    EXPECT_EQ(readAll(dos_, other), "other");
    dos_.files().closeFile(other);
    dos_.changeDirectory("\\");

    // "one.txt" exists in both directories. Opened from the last search it is the one in SUB,
    // although the current directory is the root by now.
    const FileNumber found = dos_.openExisting("ONE.TXT", FileAccess::readOnly, OpenBase::lastSearchDirectory);
    EXPECT_EQ(readAll(dos_, found), "sub one");
    dos_.files().closeFile(found);
    EXPECT_EQ(dos_.findNext(), "two.txt");
    EXPECT_EQ(dos_.findNext(), "");
    // A finished search keeps answering an empty name.
    EXPECT_EQ(dos_.findNext(), "");

    // Back in the temporary directory, the same name without the search base reaches the file at
    // the top.
    dos_.changeDirectory(dosName(dir_.path()));
    const FileNumber here = dos_.openExisting("one.txt", FileAccess::readOnly);
    EXPECT_EQ(readAll(dos_, here), "top one") << "the current directory is still the default";
    dos_.files().closeFile(here);
}

TEST_F(DosServicesTest, OpenErrors) {
    dir_.write("file.txt", "f");
    dir_.makeDirectory("dir");
    // A link to itself never resolves, and the host gives up on it. That counts as a bad path,
    // while a link whose target is missing counts as a missing file.
    fs::create_symlink("loop", dir_.path() / "loop");
    fs::create_symlink("missing", dir_.path() / "broken");
    struct ErrorCase {
        const char* name;
        std::uint16_t error;
    };
    // A missing last component is a missing file, and a missing or unsuitable directory part is a
    // missing path. "file.txt\" asks for a directory and belongs to the second kind. An existing
    // directory, also when named by a bare drive, is an access error. Wildcards and an empty name
    // are refused as names.
    const std::vector<ErrorCase> cases = {
        {"missing.txt", errors::fileNotFound},
        {"broken", errors::fileNotFound},
        {"nodir\\file.txt", errors::pathNotFound},
        {"file.txt\\x", errors::pathNotFound},
        {"file.txt\\", errors::pathNotFound},
        {"loop", errors::pathNotFound},
        {"dir", errors::accessError},
        {"dir\\", errors::accessError},
        {"C:", errors::accessError},
        {"", errors::badFileName},
        {"f*.txt", errors::badFileName},
        {"fil?.txt", errors::badFileName},
        {"Z:file.txt", errors::deviceUnavailable},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(errorOf([&] { dos_.openExisting(row.name, FileAccess::readOnly); }), row.error);
    }
    // Creating a file does not make the directories on the way to it.
    EXPECT_EQ(errorOf([&] { dos_.createFile("nodir\\new.txt"); }), errors::pathNotFound);
    EXPECT_EQ(errorOf([&] { dos_.createFile("dir"); }), errors::accessError);
    EXPECT_EQ(errorOf([&] { dos_.createFile(""); }), errors::badFileName);
}

TEST_F(DosServicesTest, PermissionDenied) {
    if (runningAsRoot()) GTEST_SKIP() << "root may open any file: permission cannot be refused";
    fs::permissions(dir_.write("locked.txt", "secret"), fs::perms::none);
    fs::permissions(dir_.write("readonly.txt", "r"), fs::perms::owner_read);
    fs::permissions(dir_.makeDirectory("closed"), fs::perms::none);
    EXPECT_EQ(errorOf([&] { dos_.openExisting("locked.txt", FileAccess::readOnly); }), errors::accessError);
    // Asking to write is what fails, as the owner may still read the file. The create fails for
    // the same reason: it opens the existing file for writing and does not replace it.
    EXPECT_EQ(errorOf([&] { dos_.openExisting("readonly.txt", FileAccess::readWrite); }), errors::accessError);
    EXPECT_EQ(errorOf([&] { dos_.createFile("readonly.txt"); }), errors::accessError);
    EXPECT_EQ(errorOf([&] { dos_.findFirst("closed\\*.*", SearchAttributes::normalAndHidden); }), errors::accessError);
    EXPECT_EQ(errorOf([&] { dos_.openExisting("closed\\x", FileAccess::readOnly); }), errors::accessError);
}

TEST_F(DosServicesTest, TooManyOpenFiles) {
    dir_.write("file.txt", "f");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // The soft limit alone is lowered, so it can be raised again afterwards. With 64 attempts
    // against a limit of 32, the loop must meet a refusal.
    lowered.rlim_cur = 32;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::uint16_t error = 0;
    for (int i = 0; i < 64 && error == 0; ++i) {
        // The numbers are dropped on purpose and the files stay open to use up the descriptors,
        // until closeAll below.
        error = errorOf([&] { dos_.openExisting("file.txt", FileAccess::readOnly); });
    }
    // The limit goes back first: the sanitizers' checks of the call below need a descriptor.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    dos_.files().closeAll();
    EXPECT_EQ(error, errors::tooManyFiles);
    // Opening works again once the files are closed, so the refusal left no lasting state.
    expectOpens("file.txt", dir_.path() / "file.txt");
}

TEST_F(DosServicesTest, DosDeviceNamesWithoutAHostEntryAreTheDevice) {
    // The device is recognised by the last component alone. The directory part need not exist, as
    // in "C:\NOWHERE\LPT1", and an extension makes no difference.
    for (const std::string name : {"NUL", "nul.txt", "SUB\\Con.log", "C:\\NOWHERE\\LPT1", "com2.x", "aux", "Prn"}) {
        SCOPED_TRACE(name);
        const FileNumber file = dos_.openExisting(name, FileAccess::readWrite);
        EXPECT_NE(dos_.files().fileKind(file), FileKind::regular);
        // A device has no content: reads end at once, the length is 0, and written bytes vanish.
        // It is still at its end after a seek, so reading a line raises the same error as at the
        // end of a file.
        EXPECT_EQ(readAll(dos_, file), "");
        EXPECT_EQ(dos_.files().fileLength(file), 0u);
        dos_.files().writeBytes(file, "discarded");
        dos_.files().seek(file, 10);
        EXPECT_TRUE(dos_.files().atEndOfFile(file));
        EXPECT_EQ(errorOf([&] { dos_.files().readLine(file); }), errors::readPastEnd);
        dos_.files().closeFile(file);
    }
    // Creating a device name opens the device. The check on the empty directory below shows that
    // no file came of it.
    const FileNumber created = dos_.createFile("prn.txt");
    EXPECT_NE(dos_.files().fileKind(created), FileKind::regular);
    dos_.files().closeFile(created);
    EXPECT_TRUE(fs::is_empty(dir_.path())) << "nothing was created on the host";
}

// Where the directory holds an entry named like a device, the name reaches that entry; the
// device is what the name means only where no such entry is.
TEST_F(DosServicesTest, HostEntriesNamedLikeDevicesAreWhatTheyAre) {
    dir_.write("aux.c", "aux");
    dir_.write("CON.H", "con");
    dir_.write("nul", "nul");
    dir_.write("Sub/Prn.py", "prn");
    dir_.makeDirectory("lpt1.d");
    const std::string here = dosName(dir_.path());
    // A row with bytes reaches a host entry, and a row without any reaches the device. "aux" is a
    // device although "aux.c" exists, since the whole name must match an entry, and "SUB\NUL" is
    // one because "nul" lies in the directory above.
    const struct {
        std::string name;
        std::string bytes;  // none: the device
    } cases[] = {
        {"AUX.C", "aux"},          {"con.h", "con"},        {"NUL", "nul"},   {"sub\\PRN.PY", "prn"},
        {here + "\\Aux.c", "aux"}, {"SUB\\..\\nul", "nul"}, {"aux", ""},      {"con.c", ""},
        {"NUL.TXT", ""},           {"SUB\\NUL", ""},        {"sub\\prn", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileNumber file = dos_.openExisting(c.name, FileAccess::readOnly);
        // Regular exactly when the row expects bytes.
        EXPECT_EQ(dos_.files().fileKind(file) == FileKind::regular, !c.bytes.empty());
        EXPECT_EQ(readAll(dos_, file), c.bytes);
        dos_.files().closeFile(file);
    }
    // The matching entry is a directory, so the open fails as for any directory and does not fall
    // back to the device.
    EXPECT_EQ(errorOf([&] { dos_.openExisting("LPT1.D", FileAccess::readOnly); }), errors::accessError);

    EXPECT_EQ(searchAll(dos_, "*.*", SearchAttributes::normalOnly), (Names{"aux.c", "CON.H", "nul"}));
    EXPECT_TRUE(dos_.findsAny("Aux.C", SearchAttributes::normalOnly));
    ASSERT_EQ(dos_.findFirst("SUB\\*.PY", SearchAttributes::normalAndHidden), "Prn.py");
    const FileNumber found = dos_.openExisting("Prn.py", FileAccess::readOnly, OpenBase::lastSearchDirectory);
    EXPECT_EQ(readAll(dos_, found), "prn");
    dos_.files().closeFile(found);

    // A create on an existing entry takes it, as for any other name, and appends to it.
    const FileNumber created = dos_.createFile("con.h");
    EXPECT_EQ(dos_.files().fileKind(created), FileKind::regular);
    dos_.files().writeBytes(created, "new");
    dos_.files().closeFile(created);
    // "con" was there before and "new" was appended.
    EXPECT_EQ(gleaner::testing::readFileBytes(dir_.path() / "CON.H"), "connew");
}

TEST_F(DosServicesTest, FifosAreReadToTheirEndAndDevicesNeverWait) {
    ASSERT_EQ(mkfifo((dir_.path() / "pipe").c_str(), 0600), 0);
    // No other end is open, so an open that waited for a partner would hang the test here.
    const FileNumber lone = dos_.openExisting("PIPE", FileAccess::readWrite);
    EXPECT_EQ(dos_.files().fileKind(lone), FileKind::stream);
    EXPECT_NE(dos_.files().fileKind(lone), FileKind::regular);
    dos_.files().closeFile(lone);

    // With no writer the open does not wait, and the FIFO has ended.
    const FileNumber pipe = dos_.openExisting("pipe", FileAccess::readOnly);
    EXPECT_EQ(readAll(dos_, pipe), "");
    EXPECT_EQ(dos_.files().fileLength(pipe), 0u);
    EXPECT_TRUE(dos_.files().atEndOfFile(pipe));
    dos_.files().closeFile(pipe);

    // A writer that pauses is waited for until it closes its end.
    const FileNumber fed = dos_.openExisting("pipe", FileAccess::readOnly);
    // The reader is opened first, since a writer opened with O_NONBLOCK is refused while nobody
    // has the FIFO open for reading.
    const int writer = open((dir_.path() / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    {
        // The text is 20 bytes, fed in two pieces of 10 with a pause between. The read has to
        // outlast that pause and answer both pieces together.
        const testing::PipeFeeder feeder(writer, "there now, and later", 10);
        EXPECT_EQ(readAll(dos_, fed), "there now, and later");
    }
    // The writer is gone, so the stream has ended and a further read does not wait.
    EXPECT_EQ(readAll(dos_, fed), "");
    dos_.files().closeFile(fed);

    const FileNumber null = dos_.openExisting("C:\\DEV\\NULL", FileAccess::readWrite);
    EXPECT_NE(dos_.files().fileKind(null), FileKind::regular);
    EXPECT_EQ(readAll(dos_, null), "");
    dos_.files().closeFile(null);

    const FileNumber zero = dos_.openExisting("C:\\dev\\zero", FileAccess::readOnly);
    char bytes[100];
    // An endless device fills any count asked for, though its length is reported as 0.
    EXPECT_EQ(dos_.files().readBytes(zero, bytes, sizeof bytes), sizeof bytes);
    EXPECT_EQ(dos_.files().fileLength(zero), 0u);
    dos_.files().closeFile(zero);

    // A device read as a list gives the lines of one read, then its end.
    const FileNumber endless = dos_.openExisting("C:\\dev\\zero", FileAccess::readOnly);
    // The device never sends a line end, so the line stops with the one read and the list then
    // counts as ended. Otherwise this call would not return.
    EXPECT_FALSE(dos_.files().readLine(endless).empty());
    EXPECT_TRUE(dos_.files().atEndOfFile(endless));
    EXPECT_EQ(errorOf([&] { dos_.files().readLine(endless); }), errors::readPastEnd);
    dos_.files().closeFile(endless);

    const FileNumber file = dos_.createFile("plain.txt");
    EXPECT_EQ(dos_.files().fileKind(file), FileKind::regular);
    dos_.files().closeFile(file);
}

// A wait on a stream lasts as long as its watcher says, and the watcher is told the bytes the
// read holds so far each time: as bytes come, and when a wait ends with none.
TEST_F(DosServicesTest, AWatchedStreamWaitAsksItsWatcherAgainAsItSays) {
    using namespace std::chrono_literals;
    ASSERT_EQ(mkfifo((dir_.path() / "pipe").c_str(), 0600), 0);
    const FileNumber fed = dos_.openExisting("pipe", FileAccess::readOnly);
    int writer = open((dir_.path() / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    std::vector<std::uint64_t> told;
    // The callback answers how long to wait next. It captures locals by reference, so it must be
    // taken off again before they go out of scope.
    dos_.files().watchStreamWaits([&](std::uint64_t bytesInHand) {
        // First call: 0 bytes in hand, and seven are written. Second: 7 in hand, and nothing is
        // done for 10 ms. Third: still 7, and the writer closes, which ends the read with 7 of the
        // 100 bytes asked for.
        told.push_back(bytesInHand);
        if (told.size() == 1) {
            EXPECT_EQ(write(writer, "seven b", 7), 7);
        }
        // Asked again after a wait of 10 ms that nothing ended: the writer goes.
        if (told.size() == 3) close(std::exchange(writer, -1));
        return std::chrono::steady_clock::duration(10ms);
    });
    std::string got(100, '\0');
    ASSERT_EQ(dos_.files().readBytes(fed, got.data(), got.size()), 7u);
    EXPECT_EQ(got.substr(0, 7), "seven b");
    EXPECT_EQ(told, (std::vector<std::uint64_t>{0, 7, 7}));
    // An empty function removes the watcher.
    dos_.files().watchStreamWaits({});
    if (writer >= 0) close(writer);
    dos_.files().closeFile(fed);
}

TEST_F(DosServicesTest, ReadBytesFillsTheCountUntilTheEnd) {
    std::string content(100000, '\0');
    // The bytes run through all 256 values before they repeat, so data read from a slightly wrong
    // offset would differ.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    dir_.write("big.bin", content);
    const FileNumber file = dos_.openExisting("BIG.BIN", FileAccess::readOnly);
    EXPECT_EQ(dos_.files().fileLength(file), content.size());
    std::string got(70000, '\0');
    ASSERT_EQ(dos_.files().readBytes(file, got.data(), got.size()), got.size());
    EXPECT_EQ(got, content.substr(0, 70000));
    EXPECT_EQ(dos_.files().fileLength(file), content.size()) << "length leaves the position alone";
    // 70000 of the 100000 bytes are gone, so the same request now gets the 30000 that remain, and
    // the next one gets 0.
    ASSERT_EQ(dos_.files().readBytes(file, got.data(), got.size()), 30000u);
    EXPECT_EQ(got.substr(0, 30000), content.substr(70000));
    EXPECT_EQ(dos_.files().readBytes(file, got.data(), got.size()), 0u);
    // Ten bytes before the end, a request for 100 answers 10.
    dos_.files().seek(file, 99990);
    EXPECT_EQ(dos_.files().readBytes(file, got.data(), 100), 10u);
    dos_.files().closeFile(file);
}

// A read that comes short where the file was seen to end stops there; what the file gains
// afterwards, or gained since its length was seen, is read all the same.
TEST_F(DosServicesTest, ReadBytesFindsWhatTheFileGainedAroundAShortRead) {
    const fs::path path = dir_.write("grows.bin", "0123456789");
    const FileNumber file = dos_.openExisting("GROWS.BIN", FileAccess::readOnly);
    std::string got(100, '\0');
    ASSERT_EQ(dos_.files().readBytes(file, got.data(), got.size()), 10u);
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next read. That read carries on from position 10 and gets the 3 new ones.
    std::ofstream(path, std::ios::binary | std::ios::app) << "abc";
    ASSERT_EQ(dos_.files().readBytes(file, got.data(), got.size()), 3u);
    EXPECT_EQ(got.substr(0, 3), "abc");
    // Grown beyond the length last seen: the read goes on to the new end.
    std::ofstream(path, std::ios::binary | std::ios::app) << "defgh";
    dos_.files().seek(file, 0);
    // 10 bytes, then 3, then 5 make 18, read from the start in one call.
    ASSERT_EQ(dos_.files().readBytes(file, got.data(), got.size()), 18u);
    EXPECT_EQ(got.substr(0, 18), "0123456789abcdefgh");
    dos_.files().closeFile(file);
}

// Writes land at the end whatever the position: reports of other runs are never written over,
// and a create that finds the file made meanwhile keeps what it holds.
TEST_F(DosServicesTest, CreateAndWriteAppend) {
    const FileNumber created = dos_.createFile("Report.TXT");
    dos_.files().writeBytes(created, "first\r\n");
    EXPECT_EQ(dos_.files().fileLength(created), 7u);
    // The seek is there to be ignored: the second write must still land after the first 7 bytes.
    dos_.files().seek(created, 0);
    dos_.files().writeBytes(created, "second\r\n");
    dos_.files().closeFile(created);
    EXPECT_EQ(testing::readFileBytes(dir_.path() / "Report.TXT"), "first\r\nsecond\r\n")
        << "the name keeps its typed case";

    const FileNumber again = dos_.openExisting("report.txt", FileAccess::readWrite);
    dos_.files().seek(again, 0);
    dos_.files().writeBytes(again, "third\r\n");
    // The two reports take 7 and 8 bytes, so cutting at 15 removes exactly the third, which had
    // been appended in spite of the seek to 0.
    dos_.files().truncateFile(again, 15);
    EXPECT_EQ(dos_.files().fileLength(again), 15u);
    dos_.files().closeFile(again);
    EXPECT_EQ(testing::readFileBytes(dir_.path() / "Report.TXT"), "first\r\nsecond\r\n");

    // Typed in another case, the name opens the existing file and makes no second one.
    const FileNumber kept = dos_.createFile("REPORT.TXT");
    dos_.files().closeFile(kept);
    EXPECT_EQ(testing::readFileBytes(dir_.path() / "Report.TXT"), "first\r\nsecond\r\n")
        << "create reaches the file in any case, and never empties it";
    EXPECT_FALSE(fs::exists(dir_.path() / "REPORT.TXT"));
}

TEST_F(DosServicesTest, FullDiskRaisesDiskFull) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    const FileNumber full = dos_.openExisting("C:\\DEV\\FULL", FileAccess::readWrite);
    // This device refuses every write as if the disk were full. The error is raised by the write
    // itself and does not wait for the close.
    EXPECT_EQ(errorOf([&] { dos_.files().writeBytes(full, "lost"); }), errors::diskFull);
    dos_.files().closeFile(full);
}

TEST_F(DosServicesTest, IdentityIsTheFileWhateverTheName) {
    dir_.write("a.txt", "a");
    dir_.write("b.txt", "b");
    fs::create_symlink("a.txt", dir_.path() / "link.txt");
    fs::create_symlink("fifo.txt", dir_.path() / "fifolink.txt");
    const FileNumber a = dos_.openExisting("A.TXT", FileAccess::readOnly);
    const FileNumber link = dos_.openExisting("link.txt", FileAccess::readOnly);
    const FileNumber b = dos_.openExisting("b.txt", FileAccess::readOnly);
    const FileNumber device = dos_.openExisting("NUL", FileAccess::readOnly);
    // The link and its target are one file, though they were opened by different names.
    EXPECT_TRUE(dos_.files().sameFile(a, link));
    EXPECT_FALSE(dos_.files().sameFile(a, b));
    EXPECT_FALSE(dos_.files().sameFile(device, device)) << "a DOS device is no file on disk";
    dos_.files().closeAll();
}

struct LineCase {
    const char* label;
    std::string content;
    Names lines;
};

TEST_F(DosServicesTest, ListLineTable) {
    using namespace std::string_literals;
    // With 4095 bytes in front, a CR is byte 4096 and its LF falls into the next piece of that
    // size. Handled apart, the pair would give an extra empty line. The 999 bytes further down do
    // the same at the feeder's 1000.
    const std::string piece(4095, 'p');
    // CR, LF, or CR followed by LF ends one line; LF followed by CR ends two. Ctrl-Z ends the
    // list, so nothing after it is answered. Of 70000 bytes in one line the first 65535 are kept
    // and the rest is skipped, so that "y" is still the next line. The Ctrl-Z literal is split in
    // two because the b after it would be read as another hex digit.
    const std::vector<LineCase> cases = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"LF alone", "a\nb\n", {"a", "b"}},
        {"CR alone", "a\rb\r", {"a", "b"}},
        {"last line without an end", "a\r\nb", {"a", "b"}},
        {"empty lines are lines", "a\r\n\r\n\nb", {"a", "", "", "b"}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        {"Ctrl-Z ends a line and the file",
         "a\x1A"
         "b\r\nc\r\n",
         {"a"}},
        {"Ctrl-Z after a line end", "x\r\n\x1A", {"x"}},
        {"Ctrl-Z alone", "\x1A", {}},
        {"empty file", "", {}},
        {"blanks and tabs belong to the line", "  two words\t \r\n", {"  two words\t "}},
        {"NUL is a byte like others", "a\0b\r\n"s, {"a\0b"s}},
        {"CR LF split over two pieces", piece + "\r\nz", {piece, "z"}},
        {"CR LF split over two writes", std::string(999, 'w') + "\r\nz", {std::string(999, 'w'), "z"}},
        {"a line longer than a piece", std::string(10000, 'x') + "\ny", {std::string(10000, 'x'), "y"}},
        {"a line longer than the largest text keeps its start",
         std::string(70000, 'x') + "\r\ny",
         {std::string(65535, 'x'), "y"}},
        {"Ctrl-Z in a later piece", piece + "q\x1Arest", {piece + "q"}},
    };
    const auto expectLines = [&](FileNumber list, const Names& expected) {
        Names lines;
        // One line beyond the expected ones may be read, which is enough to fail the comparison
        // and keeps a list that does not end from looping forever.
        while (!dos_.files().atEndOfFile(list) && lines.size() <= expected.size())
            lines.push_back(dos_.files().readLine(list));
        EXPECT_EQ(lines, expected);
        // Reading past the end raises an error and leaves the list at its end.
        EXPECT_EQ(errorOf([&] { dos_.files().readLine(list); }), errors::readPastEnd);
        EXPECT_TRUE(dos_.files().atEndOfFile(list));
        dos_.files().closeFile(list);
    };
    ASSERT_EQ(mkfifo((dir_.path() / "list.fifo").c_str(), 0600), 0);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        dir_.write("list.dat", row.content);
        expectLines(dos_.openExisting("LIST.DAT", FileAccess::readOnly), row.lines);

        // The same lines from a writer that pauses every 1000 bytes: no line is cut where a read ends.
        const FileNumber list = dos_.openExisting("LIST.FIFO", FileAccess::readOnly);
        // As the FIFO is already open for reading, this open without waiting succeeds.
        const int writer = open((dir_.path() / "list.fifo").c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(writer, 0);
        const testing::PipeFeeder feeder(writer, row.content, 1000);
        expectLines(list, row.lines);
    }
}

TEST_F(DosServicesTest, ClosingIsSafeAndComplete) {
    dir_.write("a.txt", "a");
    const FileNumber first = dos_.openExisting("a.txt", FileAccess::readOnly);
    dos_.files().closeFile(first);
    // Closing a number twice, or one that was never given out, does nothing and raises nothing.
    dos_.files().closeFile(first);
    dos_.files().closeFile(FileNumber{12345});
    const FileNumber second = dos_.openExisting("a.txt", FileAccess::readOnly);
    dos_.openExisting("NUL", FileAccess::readOnly);
    // Closes the device as well, whose number was not kept. Using an old number afterwards is an
    // error, although closing it again is not.
    dos_.files().closeAll();
    EXPECT_EQ(errorOf([&] { dos_.files().fileLength(second); }), errors::internalError) << "a closed number is no file";
}

}  // namespace
}  // namespace gleaner
