#include "platform/dos/listing_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/dos/dos_names.h"

namespace gleaner {
namespace {

using Names = std::vector<std::string>;

// Thousands of names that share long starts, differ only in case or in bytes above 7Fh, or are
// starts of one another: the ties the first eight bytes cannot break.
Names awkwardNames() {
    Names names;
    const Names stems{"readme", "README", "ReadMe",    "read",      "readme.txt",      "README.TXT",      "a",
                      "A",      "_",      "\xE9t\xE9", "\xC9T\xC9", "longsharedstart", "LONGSHAREDSTART", "z~",
                      "Z["};
    for (const std::string& stem : stems) {
        names.push_back(stem);
        for (int i = 0; i < 300; ++i) names.push_back(stem + (i % 2 == 0 ? "." : "") + std::to_string(i));
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(23));
    return names;
}

ListingOrder orderOf(const Names& names) {
    DirectoryListing listing;
    for (const std::string& name : names) listing.add(name);
    return ListingOrder(std::move(listing));
}

TEST(ListingOrder, GivesTheNamesSortedWhateverOrderTheyAreAskedIn) {
    const Names names = awkwardNames();
    Names expected = names;
    std::sort(expected.begin(), expected.end(),
              [](const std::string& left, const std::string& right) { return listsBefore(left, right); });

    ListingOrder walked = orderOf(names);
    ASSERT_EQ(walked.size(), names.size());
    Names inTurn;
    for (std::size_t i = 0; i < walked.size(); ++i) inTurn.emplace_back(walked.at(i));
    EXPECT_EQ(inTurn, expected);

    // A late place first, then earlier ones again: batches already sorted stay so.
    ListingOrder jumped = orderOf(names);
    for (const std::size_t position :
         {names.size() - 1, std::size_t{0}, names.size() / 2, std::size_t{4095}, std::size_t{4096}, names.size() - 1}) {
        EXPECT_EQ(jumped.at(position), expected[position]) << position;
    }
}

TEST(ListingOrder, SmallAndEmptyListings) {
    EXPECT_EQ(ListingOrder().size(), 0U);
    EXPECT_EQ(orderOf({}).size(), 0U);
    ListingOrder one = orderOf({"only"});
    EXPECT_EQ(one.at(0), "only");
}

}  // namespace
}  // namespace gleaner
