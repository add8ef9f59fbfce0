/*
 * Turns a failed write's errno into a run error.
 */
#include "platform/console/output_failure.h"

#include <cerrno>

namespace gleaner {

RunError outputFailure(int error) {
    // A spent disk quota counts too.
    const bool noRoom = error == ENOSPC || error == EDQUOT || error == EFBIG;
    return RunError{noRoom ? errors::diskFull : errors::deviceIoError, "standard output"};
}

}  // namespace gleaner
