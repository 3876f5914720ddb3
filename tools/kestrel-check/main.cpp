// kestrel-check - checks a pattern data file before machine time: the
// program's job loop with the machine left out, its work-area rows printed.
#include <cstdio>

#include "kestrel-check/kestrel_check.h"

int main(int argc, char** argv) { return KestrelCheckMain(argc, argv, stdout, stderr); }
