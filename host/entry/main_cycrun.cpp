// Process entry of both executables; the descriptor linked beside it decides
// which program this is.
#include "host/entry/cli.h"

int main(int argc, char** argv) { return cyc_entry(argc, argv); }
