// errors.h - the program's error reports and the DOS error texts.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/str.h"

// " ** PG Error " + code + " : " + text (+ detail), cut to 60, on message line 1,
// a 300 Hz tone of 300 ms, and a copy in the job log when it is open.
void ReportPgError(int code, std::int32_t detail);
// Tools that run a job without an operator: called with every report after it
// is shown, with the whole message (nullptr: none).
using PgErrorObserver = void (*)(int code, std::int32_t detail, std::string_view message);
void SetPgErrorObserver(PgErrorObserver observer);
// "[" + code + "] " + description, cut to 79.
Line79 DosErrorText(std::uint16_t code);
