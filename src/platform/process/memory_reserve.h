#pragma once

namespace gleaner {

// Sets memory aside for the end of the run: the first allocation that fails releases it and
// raises std::bad_alloc, so that the failure can be thrown and the run still ends in order
// (the report written, the screen given back, a line on standard error). False when not even
// the reserve can be had.
bool reserveMemoryForTheEnd();

}  // namespace gleaner
