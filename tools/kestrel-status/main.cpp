// kestrel-status - shows another station the pattern generator's job, read
// from the network status file under shared record locks.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "host/console.h"
#include "kestrel-status/status_reader.h"

namespace {

volatile std::sig_atomic_t Interrupted = 0;

void OnInterrupt(int) { Interrupted = 1; }

// Wakes early once interrupted, so --watch ends promptly on ^C.
void Pause(unsigned ms) {
  for (unsigned waited = 0; waited < ms && !Interrupted; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, OnInterrupt);
  StatusReaderIo io{stdout, stderr, Pause, &Interrupted};
  io.inPlace = host::StandardOutputIsTerminal();
  io.columns = host::StandardOutputColumns;
  return RunStatusReader(argc, argv, io);
}
