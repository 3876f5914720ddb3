// kestrel-fracture - turns a GDSII layout into a pattern data file.
#include <cstdio>

#include "kestrel-fracture/kestrel_fracture.h"

int main(int argc, char** argv) { return KestrelFractureMain(argc, argv, stdout, stderr); }
