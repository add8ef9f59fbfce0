#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/open_files.h"
#include "scan/block_source.h"

namespace gleaner {

// An open file, streams and devices included, read from where it is.
class DosFileSource final : public BlockSource {
public:
    explicit DosFileSource(OpenFiles& files) : files_(files) {}

    // Reads file from now on, from its first byte.
    void use(FileNumber file);

    std::size_t read(char* buffer, std::size_t count, std::uint64_t offset) override;
    std::uint64_t length() override { return files_.fileLength(file_); }
    FileKind kind() override { return kind_; }

private:
    OpenFiles& files_;
    FileNumber file_{};
    FileKind kind_ = FileKind::regular;
    std::uint64_t position_ = 0;  // where the last read ended: a read from there needs no seek
};

}  // namespace gleaner
