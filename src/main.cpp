#include "run/run_sequence.h"

int main(int argc, char** argv) { return gleaner::runProgram(argc, argv); }
