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

// Set while a job has published its start and not yet its end (RunJob).
extern bool JobRecordsOpen;

// An ending while a job runs (a signal, the terminal closed, the end of key
// input, a run-time error): the job log gets its totals and closing lines
// with the reason, and the status file the record of a job no longer
// running, so other stations do not see a job that is gone. No wait on a
// hung share lasts more than a second. Nothing when no job is running.
void CloseRecordsOfEndedJob();
