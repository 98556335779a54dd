// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uCpuLoad.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

using namespace rw;

TEST(CpuLoadTest, ParsesTheSchedulerAccounts) {
  EXPECT_EQ(ParseSchedStat("3408191 2721903 4\n")->Running, 3408191u);
  EXPECT_EQ(ParseSchedStat("3408191 2721903 4\n")->Waiting, 2721903u);
  EXPECT_FALSE(ParseSchedStat("3408191"));
  EXPECT_FALSE(ParseSchedStat(""));
  EXPECT_FALSE(ParseSchedStat("x 1 2"));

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
  for (const auto &Case : Cases) {
    const auto Times = ParseStatTimes(Case.Text, 100);
    EXPECT_EQ(Times ? std::optional<uint64_t>(Times->Running) : std::nullopt, Case.Nanoseconds)
        << Case.Text;
  }

  EXPECT_EQ(ParseStatState("42 (my ) eng) R 1 42"), 'R');
  EXPECT_EQ(ParseStatState("42 (engine) S 1 42"), 'S');
  EXPECT_EQ(ParseStatState("42 (engine)"), 0);
  EXPECT_EQ(ParseStatState(""), 0);

  EXPECT_EQ(ParseAvailableMemory("MemTotal: 100 kB\nMemFree: 5 kB\nMemAvailable:    2048 kB\n"),
            2048u * 1024);
  EXPECT_FALSE(ParseAvailableMemory("MemTotal: 100 kB\n"));
}

namespace {

[[noreturn]] void Spin() {
  volatile uint64_t Counter = 0;
  for (;;)
    Counter = Counter + 1;
}

// A child that starts a grandchild; both spin until killed.
pid_t SpinningFamily() {
  const pid_t Child = fork();
  if (Child == 0) {
    setpgid(0, 0);
    if (fork() == 0)
      Spin();
    Spin();
  }
  return Child;
}

// The engine's steps of 40 ms, ACount of them: the share of their wall time
// in which it ran or waited, and the share in which it ran.
std::pair<double, double> BusyShare(TProcessTreeTimes &ATree, int ACount) {
  const TSchedulerTimes Before = ATree.Engine();
  const auto Start = std::chrono::steady_clock::now();
  for (int I = 0; I < ACount; ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    ATree.Sample();
  }
  const double Wall = double(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - Start)
          .count());
  const TSchedulerTimes After = ATree.Engine();
  const double Ran = double(After.Running - Before.Running);
  return {(Ran + double(After.Waiting - Before.Waiting)) / Wall, Ran / Wall};
}

} // namespace

TEST(CpuLoadTest, TreeTimesCountChildrenAndGrandchildrenAndStopAtTheEnd) {
  const pid_t Child = SpinningFamily();
  ASSERT_GT(Child, 0);
  TProcessTreeTimes Tree(Child);
  // Until the grandchild has shown up and both have run a while.
  for (int I = 0; I < 200; ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Tree.Sample();
    if (Tree.Total().Running + Tree.Total().Waiting > 300000000)
      break;
  }
  EXPECT_TRUE(Tree.Sample());
  EXPECT_GT(Tree.Total().Running + Tree.Total().Waiting, 300000000u)
      << "two spinning processes make progress";
  kill(-Child, SIGKILL);
  waitpid(Child, nullptr, 0);
  const TSchedulerTimes Last = Tree.Total();
  EXPECT_FALSE(Tree.Sample());
  EXPECT_GE(Tree.Total().Running, Last.Running) << "the totals never go back";
  EXPECT_TRUE(ResidentMemory(getpid()).value_or(0) > 0);
  EXPECT_FALSE(ResidentMemory(Child));
}

// The files of the tree stay open between samples, still show what the
// processes do, and go back once they have ended.
TEST(CpuLoadTest, TreeTimesHoldTheirFilesOnlyWhileTheProcessesRun) {
  const pid_t Child = SpinningFamily();
  ASSERT_GT(Child, 0);
  TProcessTreeTimes Tree(Child);
  // Child and grandchild: a task folder, a times file, a stat and a
  // children file each; and the child's stat.
  constexpr size_t Family = 9;
  for (int I = 0; I < 200 && Tree.Held() < Family; ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Tree.Sample();
  }
  EXPECT_EQ(Tree.Held(), Family);
  const TSchedulerTimes Before = Tree.Total();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(Tree.Sample());
  EXPECT_GT(Tree.Total().Running, Before.Running) << "a held file is read afresh";
  kill(-Child, SIGKILL);
  waitpid(Child, nullptr, 0);
  EXPECT_FALSE(Tree.Sample());
  EXPECT_LE(Tree.Held(), 1u) << "only the stat that tells the child has gone";
}

// The scheduler brings a thread's figures up to date only now and then, so
// looks of other readers between the engine's own steps must not cut them
// short: a process that spins all the time is seen to run or wait for all
// of it, however often others look.
TEST(CpuLoadTest, OthersLooksDoNotCutTheEnginesStepsShort) {
  const pid_t Child = fork();
  if (Child == 0)
    Spin();
  ASSERT_GT(Child, 0);
  TProcessTreeTimes Tree(Child);
  Tree.Sample();
  std::atomic<bool> Stop{false};
  std::thread Other([&] {
    while (!Stop.load()) {
      Tree.Sample(false, false);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  const double Busy = BusyShare(Tree, 10).first;
  Stop.store(true);
  Other.join();
  kill(Child, SIGKILL);
  waitpid(Child, nullptr, 0);
  EXPECT_GT(Busy, 0.8);
}

// A thread that waits for a processor has its wait accounted only once it
// runs again. One that is starved all along must not read as idle in the
// meantime: a process of the lowest class beside a spinning one on the same
// processor waits nearly all the time, and is seen to.
TEST(CpuLoadTest, AWaitUnderWayCountsBeforeTheSchedulerAccountsIt) {
  cpu_set_t Allowed;
  CPU_ZERO(&Allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof(Allowed), &Allowed), 0);
  int Processor = 0;
  while (!CPU_ISSET(Processor, &Allowed))
    ++Processor;
  cpu_set_t One;
  CPU_ZERO(&One);
  CPU_SET(Processor, &One);
  const auto Pinned = [&](bool AStarved) {
    const pid_t Pid = fork();
    if (Pid == 0) {
      sched_setaffinity(0, sizeof(One), &One);
      if (AStarved) {
        const sched_param Parameters{};
        sched_setscheduler(0, SCHED_IDLE, &Parameters);
      }
      Spin();
    }
    return Pid;
  };
  const pid_t Hog = Pinned(false);
  const pid_t Starved = Pinned(true);
  ASSERT_GT(Hog, 0);
  ASSERT_GT(Starved, 0);
  // Where the children cannot be pinned or given the lowest class, the
  // starved one is not starved, and there is nothing to see.
  const auto Settled = [&] {
    cpu_set_t Hogs, Starveds;
    return sched_getaffinity(Hog, sizeof(Hogs), &Hogs) == 0 && CPU_EQUAL(&Hogs, &One) &&
           sched_getaffinity(Starved, sizeof(Starveds), &Starveds) == 0 &&
           CPU_EQUAL(&Starveds, &One) && sched_getscheduler(Starved) == SCHED_IDLE;
  };
  for (int I = 0; I < 100 && !Settled(); ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!Settled()) {
    kill(Hog, SIGKILL);
    kill(Starved, SIGKILL);
    waitpid(Hog, nullptr, 0);
    waitpid(Starved, nullptr, 0);
    GTEST_SKIP() << "cannot pin a process to a processor or give it the lowest class here";
  }
  TProcessTreeTimes Tree(Starved);
  Tree.Sample();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  Tree.Sample();
  const auto [Busy, Ran] = BusyShare(Tree, 20);
  kill(Hog, SIGKILL);
  kill(Starved, SIGKILL);
  waitpid(Hog, nullptr, 0);
  waitpid(Starved, nullptr, 0);
  EXPECT_GT(Busy, 0.8);
  EXPECT_LT(Ran, 0.5) << "it hardly ran";
}

TEST(CpuLoadTest, ASleepingProcessMakesAlmostNoProgress) {
  const pid_t Child = fork();
  if (Child == 0) {
    pause();
    _exit(0);
  }
  TProcessTreeTimes Tree(Child);
  Tree.Sample();
  const TSchedulerTimes Before = Tree.Total();
  EXPECT_LT(BusyShare(Tree, 5).first, 0.1) << "asleep is idle";
  EXPECT_TRUE(Tree.Sample());
  EXPECT_LT(Tree.Total().Running - Before.Running, 50000000u);
  kill(Child, SIGKILL);
  waitpid(Child, nullptr, 0);
  EXPECT_FALSE(TProcessTreeTimes(0).Sample());
}
