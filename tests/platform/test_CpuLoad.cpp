#include "platform/uCpuLoad.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

using namespace rw;

TEST(CpuLoadTest, ReadsUserAndSystemTicksAfterTheCommandName) {
  struct {
    const char *Text;
    std::optional<uint64_t> Nanoseconds;
  } Cases[] = {
      // utime 7 and stime 5 at 100 ticks per second
      {"42 (engine) S 1 42 42 0 -1 4194304 100 0 0 0 7 5 0 0 20 0 1 0", 120000000},
      // a command name that holds spaces and a closing parenthesis
      {"42 (my ) eng) R 1 42 42 0 -1 0 0 0 0 0 300 0 0 0", 3000000000},
      {"42 (short) S 1 42", std::nullopt},
      {"42 engine S 1 42 42 0 -1 0 0 0 0 0 7 5", std::nullopt},
      {"42 (engine) S 1 42 42 0 -1 0 0 0 0 0 x 5", std::nullopt},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(ParseProcessCpuTime(Case.Text, 100), Case.Nanoseconds) << Case.Text;
}

TEST(CpuLoadTest, OwnProcessTimeGrowsWhileBusyAndGoneProcessHasNone) {
  const std::optional<uint64_t> Before = ProcessCpuTime(getpid());
  ASSERT_TRUE(Before.has_value());
  // Spin until the clock-tick counters must have moved.
  volatile uint64_t Sink = 0;
  const auto Start = std::chrono::steady_clock::now();
  while (ProcessCpuTime(getpid()).value_or(0) <= *Before &&
         std::chrono::steady_clock::now() - Start < std::chrono::seconds(10))
    for (int I = 0; I < 100000; ++I)
      Sink = Sink + uint64_t(I);
  EXPECT_GT(ProcessCpuTime(getpid()).value_or(0), *Before);
  EXPECT_EQ(ProcessCpuTime(0), std::nullopt);
  EXPECT_EQ(ProcessCpuTime(0x3fffffff), std::nullopt);
}
