#include "platform/dos/errno_translation.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "common/run_error.h"

namespace gleaner {

namespace {

struct ErrnoTranslation {
    int error;
    std::uint16_t errorNumber;
};

// ENOENT is not here: it means 53 for the last component of a name and 76 for a directory part.
constexpr std::array<ErrnoTranslation, 15> errnoTranslations{{
    {ENOTDIR, errors::pathNotFound},
    {ELOOP, errors::pathNotFound},
    {ENAMETOOLONG, errors::pathNotFound},
    {EACCES, errors::accessError},
    {EPERM, errors::accessError},
    {EISDIR, errors::accessError},
    {EMFILE, errors::tooManyFiles},
    {ENFILE, errors::tooManyFiles},
    {EROFS, errors::permissionDenied},
    {ETXTBSY, errors::permissionDenied},
    {EBUSY, errors::permissionDenied},
    {ENOSPC, errors::diskFull},
    {EDQUOT, errors::diskFull},
    // The file-size limit: the write could not be made whole, as on a full disk.
    {EFBIG, errors::diskFull},
    {EIO, errors::deviceIoError},
}};

}  // namespace

std::uint16_t errorNumberForErrno(int errnoValue, Missing missing) {
    if (errnoValue == ENOENT) return missing == Missing::file ? errors::fileNotFound : errors::pathNotFound;
    const auto found = std::find_if(errnoTranslations.begin(), errnoTranslations.end(),
                                    [errnoValue](const ErrnoTranslation& t) { return t.error == errnoValue; });
    return found == errnoTranslations.end() ? errors::internalError : found->errorNumber;
}

}  // namespace gleaner
