// kestrel_check.h - the whole kestrel-check program, for its main() and for tests.
#pragma once

#include <cstdio>

// Returns the exit status.
int KestrelCheckMain(int argc, char** argv, std::FILE* out, std::FILE* err);
