// tty.cpp - whether standard output is a terminal, for the tools that
// refresh a line in place there and print line after line anywhere else.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "host/console.h"

namespace host {

bool IsTerminal(std::FILE* stream) { return stream != nullptr && isatty(fileno(stream)) == 1; }

int TerminalColumns(std::FILE* stream) {
  struct winsize ws {};
  if (stream != nullptr && ioctl(fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 0;
}

bool StandardOutputIsTerminal() { return isatty(1) == 1; }

int StandardOutputColumns() {
  struct winsize ws {};
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 0;
}

}  // namespace host
