// time_fast_path_test.cpp - kestrel-check --time with resting ticks taken in
// one step against the same jobs taken tick by tick: the same ticks, rows,
// targets and errors on a table of generated files.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/session.h"
#include "check/pattern_check.h"
#include "motion/tick_testing.h"

namespace {

// Runs each pattern file through the check twice in virtual time, once with resting ticks allowed
// to go in one step and once with that forbidden, and expects the same outcome. Time points the
// check's callbacks at an Outcome, so rows, errors and targets pile up there in the order they
// arrive. The test then compares the two Outcomes field by field. The larger inputs are built from
// fixed seeds, and both runs read the same file.
struct Outcome {
  CheckResult result;
  std::vector<std::string> rows;
  std::vector<std::string> targets;
};

void KeepRow(void* context, std::string_view row) {
  static_cast<Outcome*>(context)->rows.emplace_back(row);
}
void KeepTargets(void* context, const FlashTargets& t) {
  static_cast<Outcome*>(context)->targets.push_back(std::to_string(t.xdes) + " " + std::to_string(t.ydes) + " " +
                                                    std::to_string(t.hdes) + " " + std::to_string(t.wdes) + " " +
                                                    std::to_string(t.ades));
}
// Errors join the rows instead of a list of their own, so an error that moves to another place
// among the rows also fails the comparison.
void KeepError(void* context, std::string_view message) {
  static_cast<Outcome*>(context)->rows.push_back("error: " + std::string(message));
}

Outcome Time(const CheckOptions& options, bool resting) {
  Outcome o;
  CheckOutput out;
  out.Context = &o;
  out.Row = KeepRow;
  out.Targets = KeepTargets;
  out.Error = KeepError;
  // The switch is not part of the options and outlasts this call, so it is set back to allowed
  // once the run is over.
  ForbidRestingTicks(!resting);
  o.result = RunPatternCheck(options, out);
  ForbidRestingTicks(false);
  return o;
}

// Records as designers write them: rows of a grid, apertures changed now and
// then, moves in every direction, repeats, and records beyond the stage.
std::string Generated(unsigned seed, int records, bool grid) {
  std::mt19937 random(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::string data = "\"generated\r\n";
  int x = 1000, y = 1000;
  for (int i = 0; i < records; ++i) {
    // Column 10 lands anywhere from 200 to 600, because the pitch is drawn anew for each record. Y
    // rises at the first record too, so the first row is at 1040.
    if (grid) {
      x = (i % 40) * pick(20, 60);
      if (i % 40 == 0) y += 40;
    } else {
      // Half of the draws (3 to 5) take the default drift in X.
      switch (pick(0, 5)) {
        case 0: x = pick(-500, 40500); y = pick(-500, 40500); break;
        case 1: y += pick(-100, 100); break;
        case 2: break;  // the same place again
        default: x += pick(-30, 200); break;
      }
    }
    data += "X" + std::to_string(x) + "Y" + std::to_string(y);
    if (pick(0, 12) == 0) data += "W" + std::to_string(pick(1, 1200)) + "H" + std::to_string(pick(1, 1200));
    if (pick(0, 20) == 0) data += "A" + std::to_string(pick(0, 89));
    data += pick(0, 3) == 0 ? ";\r\n" : ";";
  }
  return data + "\r\n$\r\n";
}

TEST(TimeFastPath, SameJobAsTickByTick) {
  struct Case {
    const char* name;
    std::string data;
    bool mirror;
    std::int32_t xOffset;
    std::int16_t range;
  } cases[] = {
      {"empty", "", false, 0, 0},
      {"one record", "X1000Y2000;\r\n$\r\n", false, 0, 0},
      {"records", "X1000Y2000;\r\nX2000Y1000W100H100A15;\r\nX500Y3000;\r\n$\r\n", false, 0, 0},
      {"mirrored", "X1000Y2000;\r\nX2000Y1000W100H100A15;\r\nX500Y3000;\r\n$\r\n", true, 0, 0},
      {"repeated record", "X1000Y1000;X1000Y1000;X1000Y1000;\r\nX1001Y1000;\r\n$\r\n", false, 0, 0},
      {"grid", Generated(1, 300, true), false, 0, 0},
      {"grid mirrored", Generated(2, 300, true), true, 0, 0},
      {"scattered", Generated(3, 300, false), false, 0, 0},
      {"scattered, offset and widened", Generated(4, 300, false), false, -400, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("pat.dat", c.data);
    CheckOptions options;
    options.File = dir.Path() + "/pat.dat";
    options.Mirror = c.mirror;
    options.XOffset = c.xOffset;
    options.RangePercent = c.range;
    options.Time = true;
    const Outcome fast = Time(options, true);
    const Outcome slow = Time(options, false);
    EXPECT_EQ(fast.result.Ticks, slow.result.Ticks);
    EXPECT_EQ(fast.result.Exposures, slow.result.Exposures);
    EXPECT_EQ(fast.result.Status, slow.result.Status);
    EXPECT_EQ(fast.rows, slow.rows);
    EXPECT_EQ(fast.targets, slow.targets);
    // Guards against two runs that agree only because neither did anything: even the empty file
    // must take over 1000 ticks, about 2.5 s.
    EXPECT_GT(fast.result.Ticks, 1000u);
  }
}

}  // namespace
