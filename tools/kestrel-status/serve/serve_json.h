// serve_json.h - /api/machines: every machine's job as JSON, written with
// nlohmann::json (names from files are escaped by the library, never by hand).
#pragma once

#include <cstdint>
#include <string>

#include "kestrel-status/serve/serve_machines.h"

// The whole document at `nowMs` (the server's clock, ms since 1970).
std::string MachinesJson(const Machines& machines, std::int64_t nowMs);
