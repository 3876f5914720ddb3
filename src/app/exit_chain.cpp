// exit_chain.cpp - exit procedures chained on the run time's one exit slot,
// and the message that says why the program ended.
#include "app/exit_chain.h"

#include "console/format.h"
#include "console/regions.h"
#include "host/console.h"

// Last in, first out: Count is also the index of the next free entry.
ExitStack ExitProcs;

void ResetExitProcs() { ExitProcs = ExitStack{}; }

void PushExitProc(host::ExitProc proc) {
  ExitProcs.Entry[ExitProcs.Count] = proc;
  ExitProcs.Count = static_cast<std::int16_t>(ExitProcs.Count + 1);
}

// Needs at least one entry, since Count is lowered before it is used as the index. With Count 2 it
// returns Entry[1] and leaves Count at 1.
host::ExitProc PopExitProc() {
  ExitProcs.Count = static_cast<std::int16_t>(ExitProcs.Count - 1);
  return ExitProcs.Entry[ExitProcs.Count];
}

namespace {

void WriteCentred(std::string_view text, std::int16_t width) {
  host::WriteText(CentreText(text, static_cast<std::uint16_t>(width - 2)));
  host::EndLine();
}

}  // namespace

void TerminationMessage() {
  // Done first, so the next procedure in the chain is already in the exit slot while this one
  // runs.
  host::SetExitProc(PopExitProc());
  SelectExitRegion(1);
  host::EndLine();
  const std::int16_t w = ExitRegionWidth();
  // The rule is four characters narrower than the region: a width of 80 gives 76 line characters,
  // centred in 78.
  WriteCentred(RepeatChar(static_cast<std::uint8_t>(w - 4), static_cast<char>(196)), w);

  const int code = host::ExitCode();
  const host::ErrorLocation where = host::GetErrorLocation();
  // A recorded error location decides before the exit code does, so codes 0 and 255 get their own
  // messages only without one.
  if (where.set) {
    WriteCentred("**** Programme aborted : Run-time error ****", w);
    host::EndLine();
    Text line(" Run-time error ");
    line += IntToText(code, 1);
    line += " at address $";
    line += HexText(where.segment, 4);
    line += ":";
    line += HexText(where.offset, 4);
    host::WriteText(line);
    host::EndLine();
    host::WriteText(" [ See DOS error code reference for explanation ] ");
    host::EndLine();
    host::EndLine();
  } else if (code == 0) {
    WriteCentred("---- Normal programme termination ----", w);
  } else if (code == 255) {
    WriteCentred("**** Programme aborted by user ****", w);
    host::EndLine();
  } else {
    Text halted("**** Programme halted [ code = ");
    halted += IntToText(static_cast<std::int16_t>(code), 1);
    halted += " ] ****";
    WriteCentred(halted, w);
    host::EndLine();
  }
  host::ClearErrorLocation();

  SelectExitRegion(0);
  host::MoveCursor(1, 25);
  host::EndLine();
}

void WriteExitNote(std::string_view text) {
  SelectExitRegion(1);
  WriteCentred(text, ExitRegionWidth());
  SelectExitRegion(0);
}
