// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uStopwatch.h"

#include "services/uExceptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace rw {
namespace {

// Drives a stopwatch with a clock moved by hand, so elapsed times can be compared exactly and no
// test has to sleep. The fixture's timer reads FNow through a lambda, and Advance adds ticks to
// it, so each call on the stopwatch sees the time the last Advance left. The tests walk through
// not started, running and stopped, and check the messages raised on misuse. The last one uses the
// default timer instead, where the order of readings can be checked but not their amounts.
constexpr uint64_t TenMHz = 10000000;

// A stopwatch on a 10-MHz timer whose clock moves only when the test says so.
class StopwatchOnManualClock : public ::testing::Test {
protected:
  void Advance(double ASeconds) { FNow += TimeSpanFromFloatSeconds(ASeconds, TenMHz); }
  TTimeSpan Seconds(int64_t ASeconds) { return TimeSpanFromSeconds(ASeconds, TenMHz); }

  // Not zero, so an elapsed time that failed to subtract the start would be noticed.
  uint64_t FNow = 123456789;
  // The lambda reads FNow anew at each call. The order of these members matters: the timer refers
  // to FNow and the stopwatch is built on the timer.
  TMainTimer FTimer{TMeasureType::mtPerformanceCounter, {TenMHz, [this] { return FNow; }}};
  TStopwatch FStopwatch{FTimer};
};

// Compares the message too, since starting twice and stopping too early raise the same type.
void ExpectInvalidOp(const std::function<void()> &AAction, const char *AMessage) {
  try {
    AAction();
    ADD_FAILURE() << "no exception, expected " << AMessage;
  } catch (const EInvalidOpException &E) {
    EXPECT_STREQ(E.what(), AMessage);
  }
}

TEST_F(StopwatchOnManualClock, PausedTimeDoesNotCount) {
  FStopwatch.Start();
  Advance(2);
  FStopwatch.Stop();
  EXPECT_EQ(FStopwatch.Elapsed(), Seconds(2));
  // Ten seconds pass while stopped; the total ends at 2 + 1 = 3, not 13.
  Advance(10);
  EXPECT_EQ(FStopwatch.Elapsed(), Seconds(2));
  FStopwatch.Start();
  Advance(1);
  EXPECT_EQ(FStopwatch.Elapsed(), Seconds(3));
  FStopwatch.Stop();
  EXPECT_EQ(FStopwatch.Elapsed(), Seconds(3));
}

TEST_F(StopwatchOnManualClock, ReportsRunningState) {
  EXPECT_FALSE(FStopwatch.IsRunning());
  EXPECT_EQ(FStopwatch.Elapsed(), 0u);
  FStopwatch.Start();
  EXPECT_TRUE(FStopwatch.IsRunning());
  Advance(0.25);
  // A quarter of 10,000,000 ticks, read while the stopwatch is still running.
  EXPECT_EQ(FStopwatch.Elapsed(), 2500000u);
  FStopwatch.Stop();
  EXPECT_FALSE(FStopwatch.IsRunning());
  FStopwatch.Reset();
  EXPECT_FALSE(FStopwatch.IsRunning());
  EXPECT_EQ(FStopwatch.Elapsed(), 0u);
}

// The second Stop does not raise and measures from the same start, so the second that passed after
// the first Stop counts after all: 2, not 1.
TEST_F(StopwatchOnManualClock, SecondStopRecordsTheLaterTime) {
  FStopwatch.Start();
  Advance(1);
  FStopwatch.Stop();
  Advance(1);
  FStopwatch.Stop();
  EXPECT_EQ(FStopwatch.Elapsed(), Seconds(2));
}

TEST_F(StopwatchOnManualClock, MisuseRaises) {
  ExpectInvalidOp([&] { FStopwatch.Stop(); }, "Stopwatch is not started.");
  FStopwatch.Start();
  ExpectInvalidOp([&] { FStopwatch.Start(); }, "Stopwatch already started.");
  // Reset forgets the start, so Stop raises again as it did before the first Start.
  FStopwatch.Reset();
  ExpectInvalidOp([&] { FStopwatch.Stop(); }, "Stopwatch is not started.");
}

// Restart is called in three states: never started, running and stopped. Each time it leaves the
// stopwatch running with nothing counted.
TEST_F(StopwatchOnManualClock, RestartNeverRaisesAndStartsFromZero) {
  FStopwatch.Restart();
  Advance(1);
  FStopwatch.Restart();
  EXPECT_TRUE(FStopwatch.IsRunning());
  EXPECT_EQ(FStopwatch.Elapsed(), 0u);
  Advance(1);
  FStopwatch.Stop();
  FStopwatch.Restart();
  EXPECT_TRUE(FStopwatch.IsRunning());
  EXPECT_EQ(FStopwatch.Elapsed(), 0u);
}

// A clock may legitimately read 0; the stopwatch must still know it started.
TEST_F(StopwatchOnManualClock, StartAtReadingZeroCounts) {
  FNow = 0;
  FStopwatch.Start();
  EXPECT_TRUE(FStopwatch.IsRunning());
  Advance(1);
  FStopwatch.Stop();
  EXPECT_EQ(FStopwatch.Elapsed(), Seconds(1));
}

TEST(Stopwatch, DefaultsToTheMainTimer) {
  TStopwatch Stopwatch;
  Stopwatch.Start();
  const TTimeSpan First = Stopwatch.Elapsed();
  EXPECT_GE(Stopwatch.Elapsed(), First);
  Stopwatch.Stop();
  // Two readings after Stop must agree, however much real time lies between them.
  EXPECT_EQ(Stopwatch.Elapsed(), Stopwatch.Elapsed());
}

} // namespace
} // namespace rw
