/*
 * Fills temporary directories, reads them through an open descriptor into a listing, and compares
 * the names kept with the names written. read answers 0 or an errno value, and a callback can
 * decide for an entry whether its name is kept. The descriptor stays the caller's to close, and
 * the listing is still used after that. Names are sorted before they are compared, because a host
 * directory has no promised order.
 */
#include "platform/dos/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace gleaner {
namespace {

using gleaner::testing::TempDir;
using Names = std::vector<std::string>;

Names namesOf(const DirectoryListing& listing) {
    Names names;
    for (std::size_t i = 0; i < listing.size(); ++i) names.emplace_back(listing.name(i));
    return names;
}

int openDirectory(const TempDir& dir) { return open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Enough long names that the entries take several reads.
TEST(DirectoryListing, ReadsEveryEntryOnceAcrossManyReads) {
    TempDir dir;
    Names expected;
    for (int i = 0; i < 6000; ++i) {
        // The tail of x runs from 0 to 199 bytes, so entries differ in size: 205 gives "n205" and
        // five x. The number ends at the first x, which keeps the names distinct.
        std::string name = "n" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 200), 'x');
        dir.write(name, "");
        expected.push_back(std::move(name));
    }
    dir.makeDirectory("sub");
    expected.emplace_back("sub");

    const int descriptor = openDirectory(dir);
    ASSERT_GE(descriptor, 0);
    DirectoryListing listing;
    std::size_t directories = 0;
    EXPECT_EQ(listing.read(descriptor,
                           [&](const char*, unsigned char type) {
                               directories += type == DT_DIR ? 1 : 0;
                               return true;
                           }),
              0);
    close(descriptor);
    EXPECT_EQ(directories, 1U) << "\".\" and \"..\" are never offered";
    Names names = namesOf(listing);
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

TEST(DirectoryListing, KeepsWhatItIsToldToAndNamesAddedAfter) {
    TempDir dir;
    for (const char* name : {"a.txt", "b.log", "c.txt"}) dir.write(name, "");
    const int descriptor = openDirectory(dir);
    ASSERT_GE(descriptor, 0);
    DirectoryListing listing;
    EXPECT_EQ(
        listing.read(descriptor, [](const char* name, unsigned char) { return std::string(name).ends_with(".txt"); }),
        0);
    close(descriptor);
    // An empty name is an entry like another here, and sorts first.
    listing.add("");
    listing.add("added");
    Names names = namesOf(listing);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names{"", "a.txt", "added", "c.txt"}));
}

TEST(DirectoryListing, AnswersTheErrorOfAFailingRead) {
    TempDir dir;
    const int descriptor = open(dir.write("file", "x").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    DirectoryListing listing;
    // The open succeeds on a regular file; reading its entries is what fails, and the error comes
    // back as the result.
    EXPECT_EQ(listing.read(descriptor), ENOTDIR);
    close(descriptor);
    EXPECT_TRUE(listing.empty());
}

}  // namespace
}  // namespace gleaner
