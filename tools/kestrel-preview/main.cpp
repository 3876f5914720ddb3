// kestrel-preview - draws every exposure of a pattern data file as SVG.
#include <cstdio>

#include "kestrel-preview/kestrel_preview.h"

int main(int argc, char** argv) { return KestrelPreviewMain(argc, argv, stdout, stderr); }
