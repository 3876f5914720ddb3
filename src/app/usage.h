// usage.h - what every program of the system does with its command line
// besides its own options: the help asked for, the version asked for, and a
// command line it cannot use. One convention for all of them:
//   --help      the whole help on standard output, exit status 0
//   --version   one line on standard output, exit status 0
//   a wrong command line: "PROGRAM: what is wrong", the help's "Usage:"
//               lines and "Try 'PROGRAM --help' for more information." on
//               standard error, exit status 2
#pragma once

#include <cstdio>
#include <string_view>

// Exit status of a command line that cannot be used.
inline constexpr int UsageStatus = 2;

// Writes `help` to out. Returns 0, or 2 with a message on err when it could
// not be written (a full disk, a closed pipe).
int ShowHelp(std::FILE* out, std::FILE* err, std::string_view program, std::string_view help);

// Writes `line` and a line end to out; the same return as ShowHelp.
int ShowVersion(std::FILE* out, std::FILE* err, std::string_view program, std::string_view line);

// The synopsis of a help text: its first lines, up to the first blank one.
std::string_view UsageLines(std::string_view help);

// Writes what is wrong, the synopsis of `help` and where to read more, on
// err. Returns UsageStatus.
int UsageError(std::FILE* err, std::string_view program, std::string_view help, std::string_view message);
