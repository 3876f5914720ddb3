// pc.cpp - the emulated PC: port bus, timer channel 0, the two cascaded
// interrupt controllers, the vector table, the interrupt flag and the tick
// sources (virtual, or one real-time thread).
//
// Locks: `flagLock` is the interrupt flag; tick delivery holds it while the
// vector 8 handler runs, and the foreground takes it with DisableInterrupts.
// `busLock` guards the device state for the few instructions of one port
// access; it is always taken after `flagLock`, never the other way round.
// The tick thread never waits for the flag: held by the foreground, the
// period is deferred and the foreground delivers it when it lets go. Both are
// priority-inheritance mutexes, so a foreground preempted while the tick waits
// for the bus runs at the tick's priority until it lets go. Both are taken
// only while the tick thread may run: in virtual time there is one thread and
// nothing to lock.
#include "host/pc.h"
#include "host/pc_testing.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "host/console_internal.h"
#include "host/runtime.h"

namespace host {
namespace {

constexpr std::uint64_t TimerInputHz = 1193182;
constexpr std::uint8_t TimerVector = 8;

// Mask registers as a PC leaves them at the DOS prompt: timer, keyboard,
// cascade and floppy open on the master; clock, line 10 and the disk lines
// open on the slave.
constexpr std::uint8_t PowerOnMasterMask = 0xB8;
constexpr std::uint8_t PowerOnSlaveMask = 0x9A;

struct Pic {
  std::uint8_t mask;
  std::uint8_t inService;
  std::uint8_t request;
  bool readInService;  // OCW3: the command port reads the in-service register
};

struct Timer {
  std::uint8_t access;  // 1 low byte only, 2 high byte only, 3 low then high
  std::uint8_t mode;
  bool highNext;
  std::uint8_t lowByte;
};

void BiosClockHandler();
void UnusedVector() {}

constexpr std::array<InterruptHandler, 256> PowerOnVectors() {
  std::array<InterruptHandler, 256> v{};
  for (auto& h : v) h = &UnusedVector;
  v[TimerVector] = &BiosClockHandler;
  return v;
}

// Set by the foreground before the tick thread starts and cleared after it
// has been joined: whether another thread may touch the PC's state.
constinit std::atomic<bool> threaded{false};

// A priority-inheritance mutex. Made by the foreground before the tick thread
// first starts (nothing locks it before), so it needs no static constructor:
// the timer's vector keeper disables interrupts during static initialisation.
class InheritingMutex {
 public:
  void Prepare() {
    if (made_) return;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
    made_ = true;
  }
  void lock() { pthread_mutex_lock(&mutex_); }
  bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
  void unlock() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_{};
  bool made_ = false;
};

constinit InheritingMutex flagLock;
constinit InheritingMutex busLock;

// Holds the bus lock for one access while the tick thread may run.
class BusGuard {
 public:
  BusGuard() : locked_(threaded.load(std::memory_order_relaxed)) {
    if (locked_) busLock.lock();
  }
  ~BusGuard() {
    if (locked_) busLock.unlock();
  }
  BusGuard(const BusGuard&) = delete;
  BusGuard& operator=(const BusGuard&) = delete;

 private:
  bool locked_;
};

thread_local int flagDepth = 0;          // this thread's nesting of DisableInterrupts
thread_local bool holdsFlag = false;     // this thread holds flagLock
thread_local bool inHandler = false;     // this thread is running the vector 8 handler
thread_local int handlerAcks = 0;        // master EOIs written by that handler
thread_local std::uint32_t seenSerial = 0;  // WaitPoint: the tick serial last seen

constinit Pic master{PowerOnMasterMask, 0, 0, false};
constinit Pic slave{PowerOnSlaveMask, 0, 0, false};
constinit Timer timer{3, 3, false, 0};
constinit std::array<InterruptHandler, 256> vectors = PowerOnVectors();

constinit std::atomic<std::uint32_t> divisor{65536};
constinit std::atomic<std::uint64_t> periods{0};
constinit std::atomic<std::uint64_t> biosTicks{0};
constinit std::atomic<std::uint64_t> missed{0};
constinit std::atomic<std::uint64_t> delivered{0};
constinit std::atomic<std::uint64_t> acknowledged{0};
constinit std::atomic<std::uint32_t> tickSerial{0};  // bumped after every period; WaitPoint waits on it

constinit std::atomic<TickSource> source{TickSource::Virtual};
constinit std::atomic<bool> stopThread{false};
constinit std::atomic<bool> fifoActive{false};
constinit std::atomic<bool> askFifo{true};
constinit std::atomic<std::int64_t> deadlineNs{0};  // of the period being delivered; tick thread
constinit std::atomic<std::int64_t> wakeNs{0};      // when the tick thread woke for it; tick thread
// A plain thread handle: nothing to destroy when the program ends with the
// tick still running (the exit chain may run on any path out).
pthread_t tickThread{};
bool tickThreadRunning = false;  // only touched by the foreground

constexpr std::size_t TraceCapacity = 4096;
constinit std::array<PortWrite, TraceCapacity> trace{};
constinit std::size_t traceCount = 0;
constinit bool tracing = false;

void BiosClockHandler() {
  biosTicks.fetch_add(1, std::memory_order_relaxed);
  PortOut(0x20, 0x20);
}

void PicCommand(Pic& pic, std::uint8_t value, bool isMaster) {
  if (value & 0x10) return;  // ICW1: initialisation sequences are not emulated
  if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 0x02) pic.readInService = (value & 0x01) != 0;
    return;
  }
  const std::uint8_t command = value >> 5;  // OCW2
  if (command == 1) {  // non-specific EOI: the highest-priority line in service
    for (int line = 0; line < 8; ++line) {
      if (pic.inService & (1u << line)) {
        pic.inService = static_cast<std::uint8_t>(pic.inService & ~(1u << line));
        break;
      }
    }
  } else if (command == 3) {  // specific EOI
    pic.inService = static_cast<std::uint8_t>(pic.inService & ~(1u << (value & 7)));
  } else {
    return;
  }
  if (isMaster && inHandler) ++handlerAcks;
}

void LoadDivisor(std::uint32_t count) { divisor.store(count == 0 ? 65536 : count); }

void TimerData(std::uint8_t value) {
  switch (timer.access) {
    case 1:
      LoadDivisor(value);
      break;
    case 2:
      LoadDivisor(std::uint32_t{value} << 8);
      break;
    default:
      if (!timer.highNext) {
        timer.lowByte = value;
        timer.highNext = true;
      } else {
        LoadDivisor(timer.lowByte | (std::uint32_t{value} << 8));
        timer.highNext = false;
      }
      break;
  }
}

void TimerControl(std::uint8_t value) {
  if ((value >> 6) != 0) return;  // only channel 0 is emulated
  const std::uint8_t access = (value >> 4) & 3;
  if (access == 0) return;  // counter latch: there is no read-back
  timer.access = access;
  timer.mode = (value >> 1) & 7;
  timer.highNext = false;
}

// Runs the vector 8 handler if line 0 is requested, open and not in service.
// The calling thread holds flagLock.
void DeliverIrq0() {
  InterruptHandler handler;
  {
    BusGuard bus;
    if (!(master.request & 1) || (master.mask & 1) || (master.inService & 1)) return;
    master.request = static_cast<std::uint8_t>(master.request & ~1u);
    master.inService = static_cast<std::uint8_t>(master.inService | 1u);
    handler = vectors[TimerVector];
  }
  delivered.fetch_add(1, std::memory_order_relaxed);
  inHandler = true;
  handlerAcks = 0;
  handler();
  inHandler = false;
  if (handlerAcks == 1) acknowledged.fetch_add(1, std::memory_order_relaxed);
}

// Takes the flag for one delivery; the handler sees interrupts disabled.
void DeliverWithFlag() {
  const bool lock = threaded.load(std::memory_order_relaxed);
  if (lock) flagLock.lock();
  flagDepth = 1;
  DeliverIrq0();
  flagDepth = 0;
  if (lock) flagLock.unlock();
}

void RequestIrq0() {
  BusGuard bus;
  master.request = static_cast<std::uint8_t>(master.request | 1u);
}

// Real time: periods the tick thread found the flag held for. The thread
// never waits for the foreground: the foreground takes them as it lets go of
// the flag, as a PC takes a request that came while interrupts were off.
constinit std::atomic<std::uint32_t> deferred{0};

// With flagLock held: every deferred period, oldest first, then the
// caller's own when it has one.
void DeliverHeld(bool ownPeriod) {
  flagDepth = 1;
  for (std::uint32_t n = deferred.exchange(0) + (ownPeriod ? 1 : 0); n != 0; --n) {
    RequestIrq0();
    DeliverIrq0();
  }
  flagDepth = 0;
}

// The tick thread's delivery of one period. Whoever holds the flag after a
// disabled section takes what was deferred, so no period is left behind: the
// thread tries once more after deferring, and the foreground looks when it
// lets go.
void DeliverOrDefer() {
  if (flagLock.try_lock()) {
    DeliverHeld(true);
    flagLock.unlock();
    return;
  }
  // Not waiting for the flag with priority inheritance either: measured
  // beside cyclictest, the boost costs the tick more than the foreground's
  // few instructions of a disabled section do.
  deferred.fetch_add(1);
  if (flagLock.try_lock()) {
    DeliverHeld(false);
    flagLock.unlock();
  }
}

bool Irq0Requested() {
  BusGuard bus;
  return (master.request & 1) != 0;
}

void EndOfPeriod() {
  tickSerial.fetch_add(1, std::memory_order_release);
  // Only a second thread can be waiting for it.
  if (threaded.load(std::memory_order_relaxed)) tickSerial.notify_all();
}

// One timer period in the foreground (virtual time). With interrupts disabled
// by this thread the request stays pending until EnableInterrupts.
void VirtualPeriod() {
  periods.fetch_add(1);
  RequestIrq0();
  if (flagDepth == 0 && !inHandler) DeliverWithFlag();
  EndOfPeriod();
}

timespec AddNs(timespec t, std::uint64_t ns) {
  ns += static_cast<std::uint64_t>(t.tv_nsec);
  t.tv_sec += static_cast<time_t>(ns / 1000000000u);
  t.tv_nsec = static_cast<long>(ns % 1000000000u);
  return t;
}

std::int64_t NsBetween(const timespec& a, const timespec& b) {
  return (static_cast<std::int64_t>(b.tv_sec) - a.tv_sec) * 1000000000 + (b.tv_nsec - a.tv_nsec);
}

void BlockAsyncSignals() {
  // Termination signals and the terminal's signals go to the foreground,
  // which takes them at its next wait point; faults stay with this thread.
  sigset_t set;
  sigfillset(&set);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void* TickThreadMain(void*) {
  BlockAsyncSignals();
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  fifoActive.store(askFifo.load() && pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0);

  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  std::uint64_t remainder = 0;  // fractions of a nanosecond, in units of 1/TimerInputHz
  while (!stopThread.load()) {
    // Period = divisor / 1193182 s, kept exact by carrying the remainder.
    const std::uint64_t scaled = std::uint64_t{divisor.load()} * 1000000000u;
    std::uint64_t periodNs = scaled / TimerInputHz;
    remainder += scaled % TimerInputHz;
    if (remainder >= TimerInputHz) {
      remainder -= TimerInputHz;
      ++periodNs;
    }
    deadline = AddNs(deadline, periodNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    if (stopThread.load()) break;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (NsBetween(deadline, now) > static_cast<std::int64_t>(periodNs)) missed.fetch_add(1);
    // A late period is still delivered; deadlines stay absolute, so the
    // thread catches up one period at a time.
    deadlineNs.store(static_cast<std::int64_t>(deadline.tv_sec) * 1000000000 + deadline.tv_nsec,
                     std::memory_order_relaxed);
    wakeNs.store(static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec, std::memory_order_relaxed);
    periods.fetch_add(1);
    RequestIrq0();
    DeliverOrDefer();
    EndOfPeriod();
  }
  return nullptr;
}

}  // namespace

std::uint8_t PortIn(std::uint16_t port) {
  BusGuard bus;
  switch (port) {
    case 0x20:
      return master.readInService ? master.inService : master.request;
    case 0x21:
      return master.mask;
    case 0xA0:
      return slave.readInService ? slave.inService : slave.request;
    case 0xA1:
      return slave.mask;
    default:
      return 0;
  }
}

void PortOut(std::uint16_t port, std::uint8_t value) {
  BusGuard bus;
  if (tracing && traceCount < TraceCapacity) trace[traceCount++] = PortWrite{port, value};
  switch (port) {
    case 0x20:
      PicCommand(master, value, true);
      break;
    case 0x21:
      master.mask = value;
      break;
    case 0xA0:
      PicCommand(slave, value, false);
      break;
    case 0xA1:
      slave.mask = value;
      break;
    case 0x40:
      TimerData(value);
      break;
    case 0x43:
      TimerControl(value);
      break;
    default:
      break;
  }
}

void IoDelay() {}

InterruptHandler GetVector(std::uint8_t vector) {
  BusGuard bus;
  return vectors[vector];
}

void SetVector(std::uint8_t vector, InterruptHandler handler) {
  BusGuard bus;
  if (tracing && traceCount < TraceCapacity) trace[traceCount++] = PortWrite{vector, 0, true};
  vectors[vector] = handler ? handler : &UnusedVector;
}

void DisableInterrupts() {
  if (flagDepth++ == 0 && threaded.load(std::memory_order_relaxed)) {
    flagLock.lock();
    holdsFlag = true;
  }
}

void EnableInterrupts() {
  if (flagDepth == 0) return;
  if (--flagDepth != 0) return;
  if (holdsFlag) {
    holdsFlag = false;
    flagLock.unlock();
    if (deferred.load() != 0 && !inHandler && flagLock.try_lock()) {
      DeliverHeld(false);
      flagLock.unlock();
    }
  }
  // Virtual time: a period that passed while the flag was held is taken now.
  if (source.load() == TickSource::Virtual && !inHandler && Irq0Requested()) DeliverWithFlag();
}

bool InterruptsDisabled() { return flagDepth > 0; }

void StartTickSource(TickSource s) {
  StopTickSource();
  periods.store(0);
  missed.store(0);
  source.store(s);
  if (s == TickSource::RealTime) {
    stopThread.store(false);
    flagLock.Prepare();
    busLock.Prepare();
    threaded.store(true);
    // A disabled section that began in virtual time now shuts the thread out.
    if (flagDepth > 0 && !holdsFlag) {
      flagLock.lock();
      holdsFlag = true;
    }
    tickThreadRunning = pthread_create(&tickThread, nullptr, &TickThreadMain, nullptr) == 0;
    // Without a thread nothing would ever tick: run in virtual time instead.
    if (!tickThreadRunning) {
      threaded.store(false);
      source.store(TickSource::Virtual);
    }
  }
}

void StopTickSource() {
  if (tickThreadRunning) {
    stopThread.store(true);
    // On the tick thread itself (a fault in a handler ends the program from
    // there), or with the interrupt flag held (the thread may be waiting for
    // it), it only stops: waiting for the thread could never end.
    if (pthread_equal(pthread_self(), tickThread) || flagDepth > 0) return;
    pthread_join(tickThread, nullptr);
    tickThreadRunning = false;
    EndOfPeriod();  // nobody may wait for a tick that will not come
    threaded.store(false);
  }
  source.store(TickSource::Virtual);
}

TickSource CurrentTickSource() { return source.load(); }

void WaitPoint() {
  // Every foreground wait pass comes here: a terminal catches up with a
  // screen that changed during a long wait, and a break is taken between ticks.
  console_internal::PresentIfDue();
  TakePendingSignal();
  if (!InterruptsDisabled()) console_internal::NoticeKeys();
  if (source.load() == TickSource::Virtual) {
    VirtualPeriod();
    return;
  }
  // With the flag held no tick can run, so there is nothing to wait for.
  if (flagDepth > 0) return;
  // One pass per period, as in virtual time. A period since the last pass:
  // let the caller look at the shared state first. A caller that fell a few
  // periods behind (preempted, or busy between its waits) makes up the passes
  // it missed without waiting, since the stage model moves once per test and
  // once per tick and would otherwise run slower per tick than the estimate
  // says; one far behind (a shell command, a long redraw) starts afresh.
  // Otherwise sleep until the next period; the tick thread bumps the serial
  // every period, so the wait lasts at most one timer period.
  constexpr std::uint32_t CatchUpPasses = 40;
  const std::uint32_t now = tickSerial.load();
  const std::uint32_t behind = now - seenSerial;
  if (behind != 0) {
    seenSerial = behind > CatchUpPasses ? now : seenSerial + 1;
    return;
  }
  tickSerial.wait(now);
  seenSerial = now + 1;
}

void DeliverPeriods(std::uint64_t n) {
  if (source.load() != TickSource::Virtual) return;
  for (std::uint64_t i = 0; i < n; ++i) VirtualPeriod();
}

bool PeriodsDeliverableAtOnce() {
  if (source.load(std::memory_order_relaxed) != TickSource::Virtual || flagDepth != 0 || inHandler) return false;
  BusGuard bus;
  return !tracing && (master.mask & 1) == 0 && master.inService == 0 && (master.request & 1) == 0 &&
         slave.inService == 0;
}

void DeliverHandledPeriods(std::uint64_t n, std::uint64_t biosCalls) {
  console_internal::PresentIfDue();
  TakePendingSignal();
  periods.fetch_add(n, std::memory_order_relaxed);
  delivered.fetch_add(n, std::memory_order_relaxed);
  acknowledged.fetch_add(n, std::memory_order_relaxed);
  biosTicks.fetch_add(biosCalls, std::memory_order_relaxed);
  tickSerial.fetch_add(static_cast<std::uint32_t>(n), std::memory_order_release);
}

bool IsBiosClock(InterruptHandler handler) { return handler == &BiosClockHandler; }

std::uint64_t TimerPeriods() { return periods.load(); }
std::uint64_t BiosClockTicks() { return biosTicks.load(); }
std::uint64_t MissedDeadlines() { return missed.load(); }
std::uint32_t TimerDivisor() { return divisor.load(); }

std::uint8_t MasterMask() {
  BusGuard bus;
  return master.mask;
}

std::uint8_t SlaveMask() {
  BusGuard bus;
  return slave.mask;
}

std::uint64_t InterruptsDelivered() { return delivered.load(); }
std::uint64_t InterruptsAcknowledged() { return acknowledged.load(); }

bool Irq0InService() {
  BusGuard bus;
  return (master.inService & 1) != 0;
}

bool TickThreadRealTime() { return fifoActive.load(); }
void AskRealTimePriority(bool ask) { askFifo.store(ask); }
std::int64_t CurrentDeadlineNs() { return deadlineNs.load(std::memory_order_relaxed); }
std::int64_t CurrentWakeNs() { return wakeNs.load(std::memory_order_relaxed); }

void StartPortTrace() {
  BusGuard bus;
  traceCount = 0;
  tracing = true;
}

void StopPortTrace() {
  BusGuard bus;
  tracing = false;
}

std::vector<PortWrite> PortTrace() {
  BusGuard bus;
  return std::vector<PortWrite>(trace.begin(), trace.begin() + static_cast<std::ptrdiff_t>(traceCount));
}

void ResetPc() {
  StopTickSource();
  {
    BusGuard bus;
    master = Pic{PowerOnMasterMask, 0, 0, false};
    slave = Pic{PowerOnSlaveMask, 0, 0, false};
    timer = Timer{3, 3, false, 0};
    vectors = PowerOnVectors();
    traceCount = 0;
    tracing = false;
  }
  divisor.store(65536);
  periods.store(0);
  biosTicks.store(0);
  missed.store(0);
  delivered.store(0);
  acknowledged.store(0);
  fifoActive.store(false);
}

}  // namespace host
