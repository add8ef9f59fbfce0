#pragma once

namespace gleaner {

// Makes the process fit to run, before anything is opened: each of standard input, output and
// error that is closed is opened on /dev/null, so that no file the run opens takes its number
// (the screen written into the report file, a failure line into a scanned file's place).
// Every signal handler is installed (see ProcessSignals). False when a standard file is closed
// and cannot be opened.
bool prepareProcess();

}  // namespace gleaner
