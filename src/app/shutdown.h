// shutdown.h - the exit procedures that put the machine back, and their
// place on the exit chain.
#pragma once

// Start-up: the handler installed so far, RestoreMachine and
// TerminationMessage go on the stack; StopStage goes into the slot. At the end
// the run time then calls StopStage, TerminationMessage, RestoreMachine and
// the earlier handler, in that order.
void InstallExitChain();

void StopStage();
void RestoreMachine();
