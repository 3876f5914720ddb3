// motion_fixture.h - a machine at rest in virtual time: emulated PC reset, the
// fast timer running a tick routine, a scripted console with the regions, and
// records of the drive commands and of every tick.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/regions.h"
#include "host/console.h"
#include "host/pc.h"
#include "host/pc_testing.h"
#include "motion/axis_registers.h"
#include "motion/axis_registers_testing.h"
#include "motion/interrupts.h"
#include "motion/status_panel.h"
#include "motion/tick.h"
#include "state/job_state.h"
#include "support/screen_rows.h"

namespace motion_test {

struct Drive {
  char axis;
  std::uint8_t command;
  std::uint64_t period;  // timer periods since the fixture started
  std::int16_t xcur, xdes, ycur, ydes, flashRecovery;
};

struct TickSample {
  std::int16_t xcur, xvel, ycur, yvel, hcur, wcur, acur;
  bool settled;
};

inline std::vector<Drive> drives;
inline std::vector<TickSample> ticks;

inline void RecordDrive(char axis, std::uint8_t command) {
  drives.push_back({axis, command, host::TimerPeriods(), Axes.xcur, Axes.xdes, Axes.ycur,
                    Axes.ydes, Axes.flashRecovery});
}

inline void SampledTick() {
  ControllerTick();
  ticks.push_back({Axes.xcur, Axes.xvel, Axes.ycur, Axes.yvel, Axes.hcur, Axes.wcur, Axes.acur,
                   Axes.settled});
}

// The drive commands given to one axis, in order.
inline std::vector<std::uint8_t> Commands(char axis) {
  std::vector<std::uint8_t> out;
  for (const Drive& d : drives) {
    if (d.axis == axis) out.push_back(d.command);
  }
  return out;
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ResetPc();
    test_support::StartWorkingScreen(regions_);
    TimerKeeper.Init();
    StartFastTimer(400, &SampledTick);
    ResetTickState();
    ResetPanelCache();
    ResetAxisRegisters();
    Axes.xcur = 0;
    Axes.ycur = 0;
    SwitchY = false;
    Switch5 = false;
    JobAborted = false;
    Counters = JobCounters{};
    host::DeliverPeriods(2);  // aperture at rest, settled
    drives.clear();
    ticks.clear();
    start_ = host::TimerPeriods();
    SetDriveObserver(&RecordDrive);
  }
  void TearDown() override {
    SetDriveObserver(nullptr);
    StopFastTimer();
    Regions = nullptr;
    SwitchY = false;
    Switch5 = false;
    host::ResetPc();
  }
  std::uint64_t Elapsed() const { return host::TimerPeriods() - start_; }
  std::uint64_t Since(const Drive& d) const { return d.period - start_; }

  ScreenRegions regions_;
  std::uint64_t start_ = 0;
};

}  // namespace motion_test
