// job_checks.h - the two keyboard checks made while a job runs.
#pragma once

// The line below the screen (on a taller terminal) that notes a job key.
constexpr int KeyNoticeLine = 4;

// After every record: ^C sets aborted; ^S suspends until a second ^S.
void SuspendCheck(bool& aborted);
// Told when ^S has held the job (true) and when the second ^S lets it go on
// (false); the job sets it, for the rooms above this one (the status file).
void SetSuspendObserver(void (*observer)(bool held));
// After a machine fault: waits for C, ^C or Esc; aborted := ^C or Esc.
void AskContinue(bool& aborted);

// While a job runs its records, ^C and ^S are noted on the screen the moment
// they are typed (the job acts on them at the record's end, in SuspendCheck,
// which takes the notice away).
void OpenKeyNotice();
void CloseKeyNotice();
