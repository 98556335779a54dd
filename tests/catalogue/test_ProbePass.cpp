// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uProbePass.h"
#include "catalogue/uRookwell.h"
#include "options/uArguments.h"
#include "services/uAppFolders.h"
#include "support/uLoadLock.h"
#include "support/uRuntimeFolder.h"
#include "support/uScriptedEngine.h"
#include "support/uSerialScan.h"
#include "support/uTempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace rw;
using rw::test::MakeScriptedEngine;
using rw::test::TTempDir;

namespace {

std::string UciScript(int AIndex) {
  return "on uci\n  say id name E" + std::to_string(AIndex) +
         "\n  say option name Hash type spin default 1 min 1 max " + std::to_string(AIndex + 1) +
         "\n  say uciok\non isready\n  say readyok\non go*\n  say info depth 1 nodes " +
         std::to_string(AIndex) + " pv e2e4\n  say bestmove e2e4\n";
}

// The processes this test program has started and not yet reaped.
std::set<std::string> Children() {
  std::set<std::string> Result;
  for (const auto &Task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream In(Task.path() / "children");
    for (std::string Pid; In >> Pid;)
      Result.insert(Pid);
  }
  return Result;
}

std::string Fingerprint(const TEngine &AEngine) {
  return AEngine.Name() + "|" + std::to_string(AEngine.Hash()) + "|" +
         std::to_string(AEngine.SupportedProtocols().Contains(TEngineProtocol::epUCI)) + "|" +
         std::to_string(AEngine.SupportedProtocols().Contains(TEngineProtocol::epXBoard)) + "|" +
         AEngine.Depth1Moves() + "|" + std::to_string(AEngine.Depth1Nodes()) + "|" +
         (AEngine.Options() ? std::to_string(AEngine.Options()->size()) : "-");
}

// A pass over the catalogue's records; each result is taken over as it
// comes, and AOnEvent hears of every event after that.
void ProbeCatalogue(TRookwell &ACatalogue, TProbePass &APass,
                    std::function<void(const TProbeEvent &)> AOnEvent = nullptr) {
  APass.SetTargets(ACatalogue.ProbeTargets());
  APass.SetOnProgress([&](const TProbeEvent &AEvent) {
    if (!AEvent.Started)
      ACatalogue.Engines()[AEvent.Index]->TakeOver(AEvent.Result);
    if (AOnEvent)
      AOnEvent(AEvent);
  });
  APass.Run();
}

class ProbePassTest : public ::testing::Test {
protected:
  TTempDir FDir;

private:
  TTempDir FRuntime;
  rw::test::TRuntimeFolder FRuntimeGuard{FRuntime.Path()};
};

} // namespace

TEST_F(ProbePassTest, ParallelPassRecordsWhatTheSerialPassRecords) {
  for (int I = 0; I < 6; ++I)
    MakeScriptedEngine(FDir, "e" + std::to_string(I), UciScript(I));
  MakeScriptedEngine(FDir, "silent", "# nothing\n");
  auto Scan = [&] {
    auto Catalogue = std::make_unique<TRookwell>();
    Catalogue->SetRootDirectory(FDir.Path());
    test::ScanDirectory(*Catalogue);
    return Catalogue;
  };
  auto Serial = Scan();
  test::UpdateTryProtocol(*Serial);
  auto Parallel = Scan();
  TProbePass Pass;
  Pass.SetJobs(4);
  std::vector<TProbeEvent> Events;
  ProbeCatalogue(*Parallel, Pass, [&](const TProbeEvent &AEvent) { Events.push_back(AEvent); });
  ASSERT_EQ(Parallel->Engines().size(), 7u);
  for (size_t I = 0; I < 7; ++I)
    EXPECT_EQ(Fingerprint(*Parallel->Engines()[I]), Fingerprint(*Serial->Engines()[I]));
  // Each record starts once and finishes once; the finished count climbs to the total.
  ASSERT_EQ(Events.size(), 14u);
  EXPECT_EQ(std::count_if(Events.begin(), Events.end(), [](auto &E) { return E.Started; }), 7);
  EXPECT_EQ(Events.back().Finished, 7u);
  EXPECT_EQ(Events.back().Total, 7u);
  EXPECT_TRUE(Children().empty());
}

TEST_F(ProbePassTest, CancelKeepsFinishedRecordsAndLeavesNothingRunning) {
  for (int I = 0; I < 8; ++I)
    MakeScriptedEngine(FDir, "e" + std::to_string(I), UciScript(I));
  TRookwell Catalogue;
  Catalogue.SetRootDirectory(FDir.Path());
  test::ScanDirectory(Catalogue);
  TProbePass Pass;
  Pass.SetJobs(2);
  std::set<size_t> Finished, Started;
  ProbeCatalogue(Catalogue, Pass, [&](const TProbeEvent &AEvent) {
    if (AEvent.Started)
      Started.insert(AEvent.Index);
    else if (!AEvent.Interrupted)
      Finished.insert(AEvent.Index);
    if (Finished.size() == 2)
      Pass.Cancel();
  });
  EXPECT_TRUE(Pass.Cancelled());
  EXPECT_GE(Finished.size(), 2u);
  EXPECT_LT(Started.size(), 8u) << "no probe starts after the cancel";
  for (size_t I = 0; I < Catalogue.Engines().size(); ++I) {
    const TEngine &Engine = *Catalogue.Engines()[I];
    if (Finished.count(I)) {
      EXPECT_TRUE(Engine.SupportedProtocols().Contains(TEngineProtocol::epUCI));
    }
    if (!Started.count(I)) {
      EXPECT_TRUE(Engine.SupportedProtocols().Empty());
      EXPECT_EQ(Engine.LogFileName(), "") << "never probed";
    }
  }
  EXPECT_TRUE(Children().empty());
}

// The gate with made-up scheduler accounts per process: a busy engine has
// run or waited all the time since it was last asked.
namespace {

struct TFakeEngines {
  std::mutex Lock;
  std::map<int, TSchedulerTimes> Times;
  std::map<int, std::chrono::steady_clock::time_point> LastAsked;
  std::set<int> Busy;
  std::set<int> Gone;
  uint64_t Available = uint64_t(64) << 30; // more than any engine's memory bound

  TProcessorGate::TSampler Sampler(int APid) {
    return [this, APid]() -> std::optional<TSchedulerTimes> {
      std::lock_guard<std::mutex> Guard(Lock);
      if (Gone.count(APid))
        return std::nullopt;
      const auto Now = std::chrono::steady_clock::now();
      auto [Last, New] = LastAsked.try_emplace(APid, Now);
      if (Busy.count(APid)) {
        // Half on a processor, half waiting for one: still a whole demand.
        const auto Passed = uint64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Now - Last->second).count());
        Times[APid].Running += Passed / 2;
        Times[APid].Waiting += Passed / 2;
      }
      Last->second = Now;
      return Times[APid];
    };
  }
  void Set(std::set<int> &ASet, int APid, bool AValue) {
    std::lock_guard<std::mutex> Guard(Lock);
    if (AValue)
      ASet.insert(APid);
    else
      ASet.erase(APid);
  }
};

bool WaitUntil(const std::atomic<bool> &AFlag) {
  for (int I = 0; I < 500 && !AFlag.load(); ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return AFlag.load();
}

} // namespace

// Without a count of its own the gate counts the machine's processors.
TEST(ProcessorGateTest, CountsTheMachinesProcessorsByDefault) {
  EXPECT_EQ(TProcessorGate().Processors(), std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_EQ(TProcessorGate(3).Processors(), 3u);
}

TEST(ProcessorGateTest, StartsEnginesWhileAProcessorIsFreeAndHoldsThemWhileNone) {
  TFakeEngines Engines;
  TProcessorGate Gate(
      2, [&](int APid) { return Engines.Sampler(APid); },
      [&]() -> std::optional<uint64_t> { return Engines.Available; });
  Engines.Set(Engines.Busy, 100, true);
  Engines.Set(Engines.Busy, 200, true);
  Gate.Enter(nullptr); // the first always goes
  Gate.Started(100);
  // One busy engine on two processors leaves room for a second.
  std::atomic<bool> SecondIn{false};
  std::atomic<bool> SecondDone{false};
  std::thread Second([&] {
    Gate.Enter(nullptr);
    Gate.Started(200);
    SecondIn.store(true);
    WaitUntil(SecondDone);
    Gate.Leave();
  });
  ASSERT_TRUE(WaitUntil(SecondIn));

  std::atomic<bool> ThirdIn{false};
  std::thread Third([&] {
    Gate.Enter(nullptr);
    ThirdIn.store(true);
    Gate.Started(300);
    Gate.Leave();
  });
  // Several windows pass with both engines at work (or waiting for it).
  std::this_thread::sleep_for(TProcessorGate::Window * 6);
  EXPECT_FALSE(ThirdIn.load());
  Engines.Set(Engines.Busy, 200, false); // it now waits for its input
  ASSERT_TRUE(WaitUntil(ThirdIn));
  Third.join();
  EXPECT_EQ(Gate.Active(), 2u);
  SecondDone.store(true);
  Second.join();
  Gate.Leave();
  EXPECT_EQ(Gate.Active(), 0u);
}

// A new engine counts for what the first windows of those before it showed:
// one processor at first, less after engines that were idle from their
// start (never under the least), more again after busy ones.
TEST(ProcessorGateTest, LearnsWhatAStartDemandsFromTheFirstWindows) {
  TFakeEngines Engines;
  TProcessorGate Gate(
      2, [&](int APid) { return Engines.Sampler(APid); },
      [&]() -> std::optional<uint64_t> { return Engines.Available; });
  EXPECT_DOUBLE_EQ(Gate.StartDemand(), 1.0);
  // Each engine stays until the next has entered: that entry measures its
  // first window.
  int Pid = 100;
  const auto StartInTurn = [&](int ACount, bool ABusy) {
    std::vector<std::atomic<bool>> In(static_cast<size_t>(ACount));
    std::vector<std::atomic<bool>> Next(static_cast<size_t>(ACount));
    std::vector<std::thread> Threads;
    for (size_t I = 0; I < size_t(ACount); ++I, ++Pid) {
      Engines.Set(Engines.Busy, Pid, ABusy);
      Threads.emplace_back([&, I, Pid] {
        Gate.Enter(nullptr);
        Gate.Started(Pid);
        In[I].store(true);
        WaitUntil(Next[I]);
        Gate.Leave();
      });
      EXPECT_TRUE(WaitUntil(In[I]));
      if (I > 0)
        Next[I - 1].store(true);
      std::this_thread::sleep_for(TProcessorGate::FirstWindow * 2);
    }
    Next.back().store(true);
    for (std::thread &Thread : Threads)
      Thread.join();
  };
  StartInTurn(12, false);
  EXPECT_DOUBLE_EQ(Gate.StartDemand(), TProcessorGate::LeastStartDemand);
  StartInTurn(12, true);
  EXPECT_GT(Gate.StartDemand(), 0.9);
  EXPECT_LE(Gate.StartDemand(), 1.0);
}

// A gate over fake engines whose available memory the test sets.
TProcessorGate MemoryGate(TFakeEngines &AEngines) {
  return TProcessorGate(
      4, [&](int APid) { return AEngines.Sampler(APid); },
      [&]() -> std::optional<uint64_t> {
        std::lock_guard<std::mutex> Guard(AEngines.Lock);
        return AEngines.Available;
      });
}

// With one engine of APid running (asleep: no processor demand), a second
// start waits for several windows, and goes once AMoreMemory bytes are
// available on top.
void ExpectASecondStartWaitsForMemory(TProcessorGate &AGate, TFakeEngines &AEngines, int APid,
                                      uint64_t AMoreMemory) {
  AGate.Enter(nullptr);
  AGate.Started(APid);
  std::atomic<bool> In{false};
  std::thread Second([&] {
    AGate.Enter(nullptr);
    In.store(true);
    AGate.Leave();
  });
  std::this_thread::sleep_for(TProcessorGate::Window * 4);
  EXPECT_FALSE(In.load());
  {
    std::lock_guard<std::mutex> Guard(AEngines.Lock);
    AEngines.Available += AMoreMemory;
  }
  EXPECT_TRUE(WaitUntil(In));
  Second.join();
  AGate.Leave();
}

TEST(ProcessorGateTest, HoldsStartsWhileMemoryIsShort) {
  TFakeEngines Engines;
  Engines.Available = 100 << 20;
  TProcessorGate Gate = MemoryGate(Engines);
  ExpectASecondStartWaitsForMemory(Gate, Engines, 100, (uint64_t(64) << 30) - (100 << 20));
}

// An engine may grow to its memory bound before it is stopped: none starts
// while its bound and what the running engines hold would pass what is
// available.
TEST(ProcessorGateTest, HoldsStartsWhileTheMemoryBoundWouldPassWhatIsAvailable) {
  TFakeEngines Engines;
  constexpr uint64_t Bound = uint64_t(512) << 20;
  // Room for the bound, but not for the bound and the running engine (this
  // test program, whose resident memory is more than a MB).
  Engines.Available = Bound + (uint64_t(1) << 20);
  TProcessorGate Gate = MemoryGate(Engines);
  Gate.SetMemoryBound(Bound);
  ExpectASecondStartWaitsForMemory(Gate, Engines, int(getpid()), uint64_t(1) << 30);
}

TEST(ProcessorGateTest, CancelAndGoneEnginesDoNotBlock) {
  TFakeEngines Engines;
  TProcessorGate Gate(
      1, [&](int APid) { return Engines.Sampler(APid); }, nullptr);
  Engines.Set(Engines.Busy, 100, true);
  Gate.Enter(nullptr);
  Gate.Started(100);
  // Each of these would wait for ever if the gate held it.
  std::thread([&] {
    std::atomic<bool> Cancel{true};
    Gate.Enter(&Cancel);
    Gate.Leave();
  }).join();
  Engines.Set(Engines.Gone, 100, true); // an engine that has ended is not busy
  std::thread([&] {
    Gate.Enter(nullptr);
    EXPECT_EQ(Gate.Active(), 2u);
    Gate.Leave();
  }).join();
  // An attempt whose engine never started demands nothing.
  std::thread([&] {
    Gate.Enter(nullptr);
    Gate.Started(0);
    Gate.Leave();
  }).join();
  Gate.Leave();
  EXPECT_EQ(Gate.Active(), 0u);
}

namespace {

// Busy loops in child processes, a synthetic processor load for as long as
// the object lives.
class TProcessorLoad {
public:
  explicit TProcessorLoad(int ALoops) {
    for (int I = 0; I < ALoops; ++I) {
      const pid_t Child = fork();
      if (Child == 0) {
        volatile uint64_t Counter = 0;
        for (;;)
          Counter = Counter + 1;
      }
      FChildren.push_back(Child);
    }
  }
  ~TProcessorLoad() {
    for (pid_t Child : FChildren) {
      kill(Child, SIGKILL);
      waitpid(Child, nullptr, 0);
    }
  }
  TProcessorLoad(const TProcessorLoad &) = delete;
  TProcessorLoad &operator=(const TProcessorLoad &) = delete;

private:
  rw::test::TLoadLock FLock; // taken before the loops start
  std::vector<pid_t> FChildren;
};

} // namespace

// Slow starters, all at once, beside a processor load, and files that cannot
// start: every verdict is the one the engine gets alone on an idle machine.
TEST_F(ProbePassTest, VerdictsDoNotDependOnLoadOrParallelism) {
  struct TExpected {
    std::string Name;
    bool UCI;
    bool XBoard;
  };
  std::map<std::string, TExpected> Expected;
  for (int I = 0; I < 4; ++I) {
    // Each start of the engine, for either attempt, first computes for 300 ms.
    const std::string Uci = "uci" + std::to_string(I);
    MakeScriptedEngine(FDir, Uci, "start\n  burn 300\n" + UciScript(I));
    Expected[Uci] = {"E" + std::to_string(I), true, false};
    const std::string XBoard = "xboard" + std::to_string(I);
    MakeScriptedEngine(FDir, XBoard,
                       "start\n  burn 300\non protover 2\n  say feature myname=\"X" +
                           std::to_string(I) + "\" done=1\non go\n  say move e2e4\n");
    Expected[XBoard] = {"X" + std::to_string(I), false, true};
  }
  FDir.Write("interpreter/engine", "#!/nonexistent/python3\n", 0755);
  FDir.Write("cr/engine", "#!/bin/sh\r\necho uciok\r\n", 0755);
  // An ELF file for no processor this machine has.
  std::string Elf(64, '\0');
  Elf.replace(0, 4,
              "\x7F"
              "ELF");
  Elf[4] = 2;
  Elf[5] = 1;
  Elf[16] = 2;
  Elf[18] = char(0xFE);
  FDir.Write("foreign/engine", Elf, 0755);
  for (const char *Unstartable : {"interpreter", "cr", "foreign"})
    Expected[Unstartable] = {"", false, false};

  TRookwell Catalogue;
  Catalogue.SetRootDirectory(FDir.Path());
  test::ScanDirectory(Catalogue);
  ASSERT_EQ(Catalogue.Engines().size(), Expected.size());
  {
    TProcessorLoad Load(2);
    TProbePass Pass;
    ProbeCatalogue(Catalogue, Pass);
  }
  for (const auto &Engine : Catalogue.Engines()) {
    const std::string Folder =
        std::filesystem::path(Engine->FileName()).parent_path().filename().string();
    const TExpected &Want = Expected.at(Folder);
    EXPECT_EQ(Engine->SupportedProtocols().Contains(TEngineProtocol::epUCI), Want.UCI) << Folder;
    EXPECT_EQ(Engine->SupportedProtocols().Contains(TEngineProtocol::epXBoard), Want.XBoard)
        << Folder;
    if (!Want.Name.empty()) {
      EXPECT_EQ(Engine->Name(), Want.Name) << Folder;
    }
  }
  EXPECT_TRUE(Children().empty());
}
