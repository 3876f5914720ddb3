// kestrel_preview.h - the whole kestrel-preview program, for its main() and for tests.
#pragma once

#include <cstdio>

// Returns the exit status.
int KestrelPreviewMain(int argc, char** argv, std::FILE* out, std::FILE* err);
