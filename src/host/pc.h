// pc.h - the emulated PC: port bus, timer channel 0, two cascaded interrupt
// controllers, the vector table, the interrupt flag and the tick sources.
//
// Two contexts only: the foreground thread and the tick. Disabling interrupts
// takes the one lock that tick delivery also holds while the handler runs.
#pragma once

#include <cstdint>
#include <vector>

#include "host/str.h"

namespace host {

std::uint8_t PortIn(std::uint16_t port);
void PortOut(std::uint16_t port, std::uint8_t value);
// Short input/output recovery delay between port accesses (nothing to wait for here).
void IoDelay();

using InterruptHandler = void (*)();
InterruptHandler GetVector(std::uint8_t vector);
void SetVector(std::uint8_t vector, InterruptHandler handler);

// The interrupt flag. Nested disables are allowed in the foreground; the
// matching enable releases the lock. The tick context never calls these.
void DisableInterrupts();
void EnableInterrupts();
bool InterruptsDisabled();  // by the calling thread

// Tick sources, chosen when the program starts.
enum class TickSource { Virtual, RealTime };
void StartTickSource(TickSource source);
void StopTickSource();
TickSource CurrentTickSource();

// One pass of a foreground busy-wait. Virtual time: delivers one timer period.
// Real time: blocks until the tick changes shared state; the tick thread wakes
// it after every timer period, so a pass lasts at most one period.
void WaitPoint();

// Virtual time, for a vector 8 handler that can tell what n periods of it do
// (the motion's resting ticks): whether n periods may be taken at once now
// (line 0 open, nothing in service or pending, the flag free, no trace), and
// taking them: counted, delivered and acknowledged, with `biosCalls` of them
// passed on to the emulated BIOS clock. The caller has made the handler's
// other effects itself.
bool PeriodsDeliverableAtOnce();
void DeliverHandledPeriods(std::uint64_t n, std::uint64_t biosCalls);
// Whether a handler is the emulated BIOS clock found in vector 8 at power-on.
bool IsBiosClock(InterruptHandler handler);

// Observability for tests and benchmarks.
std::uint64_t TimerPeriods();     // timer periods elapsed since the source started
std::uint64_t MissedDeadlines();  // real time: deadlines missed by more than a period

// Real time: whether the tick thread got SCHED_FIFO.
bool TickThreadRealTime();
// Real time: whether the next tick thread asks for SCHED_FIFO (the default;
// benchmarks turn it off to see what an ordinary user gets).
void AskRealTimePriority(bool ask);
// Real time, inside the vector 8 handler: the CLOCK_MONOTONIC deadline of the
// period being delivered, in nanoseconds (benchmarks measure latency with it).
std::int64_t CurrentDeadlineNs();
// ... and when the tick thread woke from its sleep for it.
std::int64_t CurrentWakeNs();

// The interface board at `portBase` is driven by one program at a time: a
// claim (FileClaim) of the lock file "kestrel-board-PPPP.lock" (the port
// base in 4 hexadecimal digits) in $KESTREL_LOCK_DIR, else /run/lock, else
// /tmp, held until the process ends. 0; SharingViolation (32) while another
// program holds it; otherwise the code of what failed. `lockPath` names the file.
int ClaimInterfaceBoard(std::uint16_t portBase, PathText& lockPath);

// Puts the emulated PC back to its power-on state (tests).
void ResetPc();

}  // namespace host
