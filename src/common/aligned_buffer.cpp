/*
 * Gives out page-aligned storage from the aligned array new; its deleter must pass the same
 * alignment to the matching delete.
 */
#include "common/aligned_buffer.h"

#include <new>

namespace gleaner {

namespace {

constexpr std::align_val_t pageAlignment{4096};

}  // namespace

AlignedBuffer::AlignedBuffer(std::size_t size) : bytes_(new (pageAlignment) char[size]), size_(size) {}

void AlignedBuffer::Release::operator()(char* bytes) const { ::operator delete[](bytes, pageAlignment); }

}  // namespace gleaner
