// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uDIniFile.h"
#include "services/uFile.h"
#include "shell/app/uRunStatistics.h"
#include "support/uTempDir.h"

#include <gtest/gtest.h>

namespace rw {
namespace {

constexpr uint64_t TenMHz = 10000000;

// Two stores in a temporary folder and a clock moved by hand.
class RunStatistics : public ::testing::Test {
protected:
  void SetUp() override { SetFileCounters({}); }
  void TearDown() override { SetFileCounters({}); }

  uint64_t Now = 5 * TenMHz;
  TMainTimer Timer{TMeasureType::mtPerformanceCounter, {TenMHz, [this] { return Now; }}};
  test::TTempDir Folder;
  TDIniFile Roaming{Folder / "roaming.ini"};
  TDIniFile Local{Folder / "local.ini"};
};

TEST_F(RunStatistics, FirstRunCountsOne) {
  TApplicationStatistics Statistics(&Roaming, &Local, Timer);
  EXPECT_EQ(Statistics.RunCount(), 1u);
  EXPECT_TRUE(Statistics.RunFirstTime());
  EXPECT_EQ(Statistics.TotalElapsedTime(), 0u);
}

TEST_F(RunStatistics, StoredValuesOfBothStoresAddUp) {
  Local.WriteString("Statistics", "RunCount", "5");
  Local.WriteString("Statistics", "RunTime", "60000");
  Local.WriteString("Statistics", "ReadCount", "10");
  Local.WriteString("Statistics", "WriteBytes", "1,000");
  // An older version kept part of it in the roaming store.
  Roaming.WriteString("Statistics", "RunCount", "2");
  Roaming.WriteString("Statistics", "ReadCount", "1");
  SetFileCounters({3, 0, 0, 0});

  TApplicationStatistics Statistics(&Roaming, &Local, Timer);
  EXPECT_EQ(Statistics.RunCount(), 8u);
  EXPECT_FALSE(Statistics.RunFirstTime());
  EXPECT_EQ(Statistics.TotalElapsedTimeInMs(), 60000u);
  EXPECT_EQ(Statistics.TotalElapsedTime(), 60 * TenMHz);
  // The program-wide counters go on from the stored ones.
  EXPECT_EQ(FileCounters().Reads, 14u);
  EXPECT_EQ(FileCounters().BytesWritten, 1000u);
}

TEST_F(RunStatistics, SavedToTheLocalStoreAndGoneFromTheRoamingOne) {
  Local.WriteString("Statistics", "RunCount", "5");
  Local.WriteString("Statistics", "RunTime", "1000");
  Roaming.WriteString("Statistics", "ReadBytes", "7");
  Roaming.WriteString("Engines", "RootDirectory", "/e/");
  {
    TApplicationStatistics Statistics(&Roaming, &Local, Timer);
    EXPECT_EQ(Statistics.RunCount(), 6u);
    // The file traffic of this run continues the stored counters.
    TFileCounters Counters = FileCounters();
    Counters.Writes += 2;
    Counters.BytesRead += 100;
    SetFileCounters(Counters);
    // 2.5 s of this run, never asked for while the program ran.
    Now += 25 * TenMHz / 10;
  }
  EXPECT_EQ(Local.ReadString("Statistics", "RunCount", ""), "6");
  EXPECT_EQ(Local.ReadString("Statistics", "RunTime", ""), "3500");
  EXPECT_EQ(Local.ReadString("Statistics", "ReadBytes", ""), "107");
  EXPECT_EQ(Local.ReadString("Statistics", "WriteCount", ""), "2");
  EXPECT_FALSE(Local.ReadString("Statistics", "Version", "").empty());
  EXPECT_FALSE(Roaming.SectionExists("Statistics"));
  EXPECT_TRUE(Roaming.SectionExists("Engines"));
}

// The end of the desktop session saves while the program runs on; the save
// at its exit then stores the later totals, not this run twice.
TEST_F(RunStatistics, SavingAgainStoresTheTotalsOfItsMoment) {
  Local.WriteString("Statistics", "RunCount", "5");
  Local.WriteString("Statistics", "RunTime", "1000");
  {
    TApplicationStatistics Statistics(&Roaming, &Local, Timer);
    Now += TenMHz;
    Statistics.Save();
    EXPECT_EQ(Local.ReadString("Statistics", "RunCount", ""), "6");
    EXPECT_EQ(Local.ReadString("Statistics", "RunTime", ""), "2000");
    Now += 2 * TenMHz;
  }
  EXPECT_EQ(Local.ReadString("Statistics", "RunCount", ""), "6");
  EXPECT_EQ(Local.ReadString("Statistics", "RunTime", ""), "4000");
}

TEST_F(RunStatistics, RunTimeGrowsRunByRun) {
  for (int Run = 1; Run <= 3; ++Run) {
    TApplicationStatistics Statistics(&Roaming, &Local, Timer);
    EXPECT_EQ(Statistics.RunCount(), static_cast<uint64_t>(Run));
    EXPECT_EQ(Statistics.TotalElapsedTimeInMs(), static_cast<uint64_t>(Run - 1) * 1500);
    Now += 15 * TenMHz / 10;
    EXPECT_EQ(Statistics.ElapsedTime(), 15 * TenMHz / 10);
  }
  ASSERT_TRUE(Local.Save());
  TDIniFile Reread(Local.FileName());
  EXPECT_EQ(Reread.ReadString("Statistics", "RunTime", ""), "4500");
}

TEST_F(RunStatistics, WithoutStoresNothingIsReadOrWritten) {
  { TApplicationStatistics Statistics(nullptr, nullptr, Timer); }
  EXPECT_FALSE(Local.SectionExists("Statistics"));
}

} // namespace
} // namespace rw
