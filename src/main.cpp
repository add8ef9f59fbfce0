/*
 * Passes the command line to runProgram, whose result becomes the exit status.
 */
#include "run/program.h"

int main(int argc, char** argv) { return gleaner::runProgram(argc, argv); }
