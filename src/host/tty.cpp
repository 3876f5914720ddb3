// tty.cpp - whether standard output is a terminal, for the tools that
// refresh a line in place there and print line after line anywhere else.
#include <unistd.h>

#include "host/console.h"

namespace host {

bool StandardOutputIsTerminal() { return isatty(1) == 1; }

}  // namespace host
