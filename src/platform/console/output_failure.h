#pragma once

#include "common/run_error.h"

namespace gleaner {

// The run error of a write to standard output that failed with errno error: 61 (disk full)
// when the disk or the file size limit leaves no room, 57 (device input/output failure) for
// any other cause; its name is "standard output".
RunError outputFailure(int error);

}  // namespace gleaner
