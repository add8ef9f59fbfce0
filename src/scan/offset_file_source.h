#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/offset_file.h"
#include "scan/block_source.h"

namespace gleaner {

// A regular file that other threads may read too, read at offsets.
class OffsetFileSource final : public BlockSource {
public:
    explicit OffsetFileSource(const OffsetFile& file) : file_(file) {}

    std::size_t read(char* buffer, std::size_t count, std::uint64_t offset) override {
        return file_.readAt(buffer, count, offset);
    }
    std::uint64_t length() override { return file_.length(); }
    FileKind kind() override { return FileKind::regular; }

private:
    const OffsetFile& file_;
};

}  // namespace gleaner
