// serve.h - kestrel-status --serve [ADDR:]PORT [NAME=]FILE...: an HTTP server
// of the machines' status files, for people who are not at the console.
//
// Routes: "/" the page, "/api/machines" the JSON, "/events" the same as a
// stream of server-sent events, "/machine/N/plate.svg" and
// "/machine/N/flashes?from=A&to=B" the plate picture of machine N (from 1)
// and what to add to it. Machines are addressed by index only: no part of a
// URL ever reaches the file system.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "kestrel-status/serve/serve_machines.h"

struct ServeLimits {
  std::size_t connections = 1024;      // open at once; more are answered 503 and closed
  std::size_t streams = 512;           // event streams among them
  std::size_t headerBytes = 8192;      // request line and headers
  std::size_t targetBytes = 2048;      // the request target
  std::chrono::milliseconds request{10000};  // to send a whole request
  std::chrono::milliseconds idle{30000};     // a kept-alive connection between requests
  std::chrono::milliseconds write{30000};    // for a client to take a response or an event
  std::chrono::milliseconds heartbeat{15000};  // a comment on a quiet event stream
  std::chrono::milliseconds refresh{5000};     // the machines sent again though unchanged
  unsigned pollMs = 250;               // looks at each status file
};

struct ServeOptions {
  std::string address = "127.0.0.1";
  unsigned port = 0;  // 0: any free port (the URL printed says which)
  std::vector<MachineSpec> machines;
  ServeLimits limits;
};

// Parses the arguments after --serve; false with `error` set when they are wrong.
bool ParseServeArguments(const std::vector<std::string>& args, ServeOptions& options, std::string& error);

// Serves until SIGINT or SIGTERM, printing the URL on `out` once listening,
// then ends the process: exit status 0 after a signal, 1 when it cannot
// listen. (A watcher held by a share that stopped answering cannot be
// joined, so the process ends around it.)
[[noreturn]] void ServeStatus(const ServeOptions& options, std::FILE* out, std::FILE* err);
