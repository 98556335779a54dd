// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uEngineClock.h"

#include <gtest/gtest.h>

using namespace rw;
using namespace std::chrono_literals;

// Own time is the wall time less the waiting, idle time is that less the running, and both stop at
// 0. Half asleep: 100 - 30 = 70 own, 70 - 20 = 50 idle. Two starved threads wait 180 ms within
// 100, which gives 0 and not an underflow of the unsigned values.
TEST(EngineClockTest, OwnTimeLeavesOutWaitingAndIdleTimeAlsoRunning) {
  struct {
    const char *What;
    uint64_t Wall, Running, Waiting; // ms in one step
    uint64_t Own, Idle;
  } Cases[] = {
      {"asleep", 100, 0, 0, 100, 100},
      {"busy alone", 100, 100, 0, 100, 0},
      {"busy beside a load", 100, 50, 50, 50, 0},
      {"half asleep, half starved", 100, 20, 30, 70, 50},
      {"two threads running", 100, 200, 0, 100, 0},
      {"two threads starved", 100, 0, 180, 0, 0},
  };
  auto Now = std::chrono::steady_clock::time_point{};
  TSchedulerTimes Times;
  TEngineClock Clock([&] { return std::optional<TSchedulerTimes>(Times); }, [&] { return Now; });
  for (const auto &Case : Cases) {
    Now += std::chrono::milliseconds(Case.Wall);
    // The times are running totals in nanoseconds, so they grow from row to row and Look has to
    // report the difference since the previous look.
    Times.Running += Case.Running * 1000000;
    Times.Waiting += Case.Waiting * 1000000;
    const TEngineTimeStep Step = Clock.Look();
    EXPECT_EQ(Step.Wall, Case.Wall * 1000000) << Case.What;
    EXPECT_EQ(Step.Own, Case.Own * 1000000) << Case.What;
    EXPECT_EQ(Step.Idle, Case.Idle * 1000000) << Case.What;
  }
}

// With no scheduler times to subtract, the whole step counts as both own and idle.
TEST(EngineClockTest, WithoutAProcessAllTimeIsIdle) {
  auto Now = std::chrono::steady_clock::time_point{};
  TEngineClock Clock([] { return std::optional<TSchedulerTimes>(); }, [&] { return Now; });
  Now += 40ms;
  const TEngineTimeStep Step = Clock.Look();
  EXPECT_EQ(Step.Own, 40000000u);
  EXPECT_EQ(Step.Idle, 40000000u);
}
