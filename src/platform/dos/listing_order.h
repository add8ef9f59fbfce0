#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dos/directory_listing.h"

namespace gleaner {

// A listing's names in search order (see listsBefore), sorted only as far as they are asked
// for: the first names of a big directory are known after one pass over it, and the rest are
// sorted in growing batches as the walk comes to them.
class ListingOrder {
public:
    ListingOrder() = default;
    explicit ListingOrder(DirectoryListing listing);

    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    // The name at that place (below size()) in search order; it stays valid as long as the order.
    std::string_view at(std::size_t position);

private:
    struct Keyed {
        std::uint64_t prefix;  // see listOrderPrefix
        std::uint32_t index;   // in the listing
    };
    // Puts the names of the next batch, the smallest of those left, in their places.
    void sortNextBatch();

    DirectoryListing listing_;
    std::vector<Keyed> order_;
    std::size_t sorted_ = 0;  // order_ up to here is in its final order
};

}  // namespace gleaner
