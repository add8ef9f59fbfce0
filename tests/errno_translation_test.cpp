/*
 * Runs a fixed table of errno values through errorNumberForErrno and compares each result with the
 * run error number expected for it.
 */
#include "platform/dos/errno_translation.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/run_error.h"

namespace gleaner {
namespace {

// EINVAL and 0 both expect internalError, so an errno of zero must still come back as an error.
TEST(ErrnoTranslationTest, EveryHostAnswerGetsItsRunErrorNumber) {
    struct Row {
        int errnoValue;
        // Only ENOENT is tried with both values: file gives fileNotFound, path gives pathNotFound.
        // ENOTDIR gives pathNotFound even with file.
        Missing missing;
        std::uint16_t expected;
    };
    // One row a line, as the table in the code stands.
    // clang-format off
    const std::vector<Row> rows{
        {ENOENT, Missing::file, errors::fileNotFound},
        {ENOENT, Missing::path, errors::pathNotFound},
        {ENOTDIR, Missing::file, errors::pathNotFound},
        {ELOOP, Missing::file, errors::pathNotFound},
        {ENAMETOOLONG, Missing::file, errors::pathNotFound},
        {EACCES, Missing::file, errors::accessError},
        {EPERM, Missing::path, errors::accessError},
        {EISDIR, Missing::file, errors::accessError},
        {EMFILE, Missing::file, errors::tooManyFiles},
        {ENFILE, Missing::file, errors::tooManyFiles},
        {EROFS, Missing::file, errors::permissionDenied},
        {ETXTBSY, Missing::file, errors::permissionDenied},
        {EBUSY, Missing::file, errors::permissionDenied},
        {ENOSPC, Missing::file, errors::diskFull},
        {EDQUOT, Missing::file, errors::diskFull},
        {EFBIG, Missing::file, errors::diskFull},
        {EIO, Missing::file, errors::deviceIoError},
        {EINVAL, Missing::file, errors::internalError},
        {0, Missing::file, errors::internalError},
    };
    // clang-format on
    for (const Row& row : rows) {
        // Both ENOENT rows trace the same text, so a failure there is told apart by its expected
        // number.
        SCOPED_TRACE(std::strerror(row.errnoValue));
        // EXPECT, unlike ASSERT, lets the remaining rows run after a mismatch.
        EXPECT_EQ(errorNumberForErrno(row.errnoValue, row.missing), row.expected);
    }
}

}  // namespace
}  // namespace gleaner
