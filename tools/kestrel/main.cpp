// main.cpp - the kestrel program entry: the program's own options, then the
// console, the tick source and the termination handlers, then the main procedure.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/job.h"
#include "app/switches.h"
#include "app/usage.h"
#include "app/version.h"
#include "console/errors.h"
#include "console/format.h"
#include "host/console.h"
#include "host/dos.h"
#include "host/pc.h"
#include "host/runtime.h"
#include "state/job_state.h"

namespace {

constexpr const char* Usage =
    "Usage: kestrel [/switch ...] [--virtual-time]\n"
    "       kestrel --help | -h | /? | --version\n"
    "\n"
    "Operator's control program for the Mann 1600A pattern generator, in an\n"
    "80x25 terminal. Switches begin with \"/\" (letters in either case):\n"
    "  /Y          Y settle time-out during Y positioning\n"
    "  /Q          retry data-file read errors without message or wait\n"
    "  /5          no \"Press 'C' to continue\" pause after a position fault\n"
    "  /I:n        interrupt line of the pattern generator (default 3)\n"
    "  /P:n        first I/O port of the interface board (default $300)\n"
    "  /C:n        text colour 0..15 (default 7)\n"
    "  /O:n        widen the X-Y range by n percent, 1..5 (default 0)\n"
    "Numbers are decimal or \"$\" and hexadecimal; the character after the\n"
    "letter is a separator (\":\" or \"=\").\n"
    "\n"
    "Options:\n"
    "  --virtual-time  dry run: the 400 Hz tick runs in virtual time, so jobs\n"
    "                  run as fast as the program can go\n"
    "  --help, -h, /?  this text\n"
    "  --version       the version text\n"
    "\n"
    "Environment:\n"
    "  KSL_NET   directory of the network status file (the value is used as\n"
    "            it stands, so end it with \"/\")\n"
    "  KSL_NET_LOCAL  1: the status file may lie on a local disk too (a\n"
    "            station that serves its own status page); without it a\n"
    "            local KSL_NET leaves the feature off with DOS error 300\n"
    "  COMSPEC   command interpreter of the S command (else SHELL, else /bin/sh)\n"
    "  KESTREL_CORE  1: a run-time error dumps core instead of ending with its\n"
    "            number as the exit status\n"
    "  KESTREL_LOCK_DIR  where the lock of the interface board lives, one per\n"
    "            port base (default /run/lock): one program per board\n"
    "\n"
    "Files written:\n"
    "  KESTREL.LOG    job log, appended to in the current directory\n"
    "  JOB_nnnn.LBL   label file of the title feature, nnnn the job number\n"
    "  KSL_1600.NET   network status file in $KSL_NET, when that lies on a\n"
    "                 network file system (or KSL_NET_LOCAL=1)\n";

}  // namespace

int main(int argc, char** argv) {
  bool help = false;
  bool version = false;
  bool virtualTime = false;
  CommandTailText tail;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    // "/?" is the DOS way to ask; no switch uses the letter "?".
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "--virtual-time") {
      virtualTime = true;
    } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      return UsageError(stderr, "kestrel", Usage, std::string("unknown option ") + argv[i]);
    } else {
      if (!tail.empty()) tail += ' ';
      tail += arg;
    }
  }
  SetCommandTail(tail);
  if (help) return ShowHelp(stdout, stderr, "kestrel", Usage);
  if (version) {
    // The suffix names the range widening and the Y switch given with it.
    TakeSwitchSettings();
    std::string text(VersionText().view());
    text.erase(text.find_last_not_of(' ') + 1);
    return ShowVersion(stdout, stderr, "kestrel", text);
  }

  // The program works from its start directory and returns to it at the
  // end; one whose path is longer than a name can be held would be cut to
  // an ancestor, so the program does not start there.
  PathText start;
  if (host::GetCurrentDirectory(start) == host::dos::PathNotFound) {
    std::fprintf(stderr,
                 "kestrel: the current directory's path is longer than 255 characters;\n"
                 "start the program in a directory with a shorter path\n");
    return 2;
  }

  // One program drives one interface board: a second one on the same port
  // base would interleave its commands with the first one's.
  TakeSwitchSettings();
  PathText lock;
  if (const int code = host::ClaimInterfaceBoard(IoPortBase, lock)) {
    const std::string port(HexText(IoPortBase, 4).view());
    if (code == host::dos::SharingViolation) {
      std::fprintf(stderr,
                   "kestrel: another kestrel drives the interface board at port $%s (it holds %s);\n"
                   "end that one first, or give this one its own board with /P\n",
                   port.c_str(), lock.c_str());
    } else {
      std::fprintf(stderr,
                   "kestrel: cannot take the lock of the interface board at port $%s (%s): %s;\n"
                   "set KESTREL_LOCK_DIR to a directory every operator may write\n",
                   port.c_str(), lock.c_str(), Text(DosErrorText(static_cast<std::uint16_t>(code))).c_str());
    }
    return 2;
  }

  if (!host::StartConsole()) {
    std::fputs("kestrel: standard output is not a terminal; the screen must be on the terminal the keys come from\n",
               stderr);
    return 2;
  }
  host::StartTickSource(virtualTime ? host::TickSource::Virtual : host::TickSource::RealTime);
  host::InstallTerminationHandlers();
  RunProgram();
}
