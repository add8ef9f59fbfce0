#include "platform/dos/listing_order.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/dos/dos_names.h"

namespace gleaner {

namespace {

// The first batch covers what a read-ahead asks for at once; each batch after it is as large
// as all before it, so the passes over what is left stay few.
constexpr std::size_t firstBatch = 4096;

}  // namespace

ListingOrder::ListingOrder(DirectoryListing listing) : listing_(std::move(listing)) {
    order_.reserve(listing_.size());
    for (std::size_t i = 0; i < listing_.size(); ++i) {
        order_.push_back({listOrderPrefix(listing_.name(i)), static_cast<std::uint32_t>(i)});
    }
}

void ListingOrder::sortNextBatch() {
    // Most names differ in their first eight bytes; only the rest are compared whole.
    const auto less = [this](const Keyed& left, const Keyed& right) {
        if (left.prefix != right.prefix) return left.prefix < right.prefix;
        return listsBefore(listing_.name(left.index), listing_.name(right.index));
    };
    const auto from = order_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    const std::size_t batch = std::min(std::max(firstBatch, sorted_), order_.size() - sorted_);
    const auto to = std::next(from, static_cast<std::ptrdiff_t>(batch));
    if (to != order_.end()) std::nth_element(from, to, order_.end(), less);
    std::sort(from, to, less);
    sorted_ += batch;
}

std::string_view ListingOrder::at(std::size_t position) {
    while (position >= sorted_) sortNextBatch();
    return listing_.name(order_[position].index);
}

}  // namespace gleaner
