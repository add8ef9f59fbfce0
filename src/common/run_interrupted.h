#pragma once

namespace gleaner {

// The break key's end of the run: thrown by whichever layer finds the break request pending
// (a screen item, a key wait, a wait for input or for a lock), caught once by the main line,
// which ends the run as interrupted. Every other end is a RunError or a return.
struct RunInterrupted {};

}  // namespace gleaner
