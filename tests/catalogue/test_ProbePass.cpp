#include "catalogue/uProbePass.h"
#include "options/uArguments.h"
#include "services/uAppFolders.h"
#include "support/uRuntimeFolder.h"
#include "support/uScriptedEngine.h"
#include "support/uTempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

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
         (AEngine.Options() ? std::to_string(AEngine.Options()->DefinedCount()) : "-");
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
    Catalogue->ScanDirectory();
    return Catalogue;
  };
  auto Serial = Scan();
  Serial->UpdateTryProtocol();
  auto Parallel = Scan();
  TProbePass Pass(*Parallel);
  Pass.SetJobs(4);
  std::vector<TProbeEvent> Events;
  Pass.SetOnProgress([&](const TProbeEvent &AEvent) { Events.push_back(AEvent); });
  Pass.Run();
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
  Catalogue.ScanDirectory();
  TProbePass Pass(Catalogue);
  Pass.SetJobs(2);
  std::set<const TEngine *> Finished, Started;
  Pass.SetOnProgress([&](const TProbeEvent &AEvent) {
    if (AEvent.Started)
      Started.insert(AEvent.Engine);
    else if (!AEvent.Interrupted)
      Finished.insert(AEvent.Engine);
    if (Finished.size() == 2)
      Pass.Cancel();
  });
  Pass.Run();
  EXPECT_TRUE(Pass.Cancelled());
  EXPECT_GE(Finished.size(), 2u);
  EXPECT_LT(Started.size(), 8u) << "no probe starts after the cancel";
  for (const auto &Engine : Catalogue.Engines()) {
    if (Finished.count(Engine.get())) {
      EXPECT_TRUE(Engine->SupportedProtocols().Contains(TEngineProtocol::epUCI));
    }
    if (!Started.count(Engine.get())) {
      EXPECT_TRUE(Engine->SupportedProtocols().Empty());
    }
  }
  EXPECT_TRUE(Children().empty());
}

// The gate with a made-up clock of processor time per process.
TEST(ProcessorGateTest, HoldsStartsWhileAnEngineIsBusyAndLetsThemGoWhenItWaits) {
  std::mutex Lock;
  std::map<int, uint64_t> CpuTime; // nanoseconds per process
  bool Busy = true;
  auto Reader = [&](int APid) -> std::optional<uint64_t> {
    std::lock_guard<std::mutex> Guard(Lock);
    // A busy engine has used all the time since it was last asked.
    if (Busy)
      CpuTime[APid] += 1000000000;
    return CpuTime[APid];
  };
  TProcessorGate Gate(1, Reader);
  EXPECT_EQ(Gate.BusyLimit(), 1u);
  Gate.Enter(nullptr); // the first always goes
  Gate.Started(100);

  std::atomic<bool> Admitted{false};
  std::atomic<bool> Cancel{false};
  std::thread Second([&] {
    Gate.Enter(&Cancel);
    Admitted.store(true);
    Gate.Started(200);
    Gate.Leave();
  });
  // Several windows pass with the first engine at work.
  std::this_thread::sleep_for(TProcessorGate::Window * 6);
  EXPECT_FALSE(Admitted.load());
  {
    std::lock_guard<std::mutex> Guard(Lock);
    Busy = false;
  }
  for (int I = 0; I < 500 && !Admitted.load(); ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(Admitted.load());
  Second.join();
  Gate.Leave();
  EXPECT_EQ(Gate.Active(), 0u);
}

TEST(ProcessorGateTest, CancelAndGoneEnginesDoNotBlock) {
  bool Gone = false;
  uint64_t Time = 0;
  TProcessorGate Gate(1, [&](int) -> std::optional<uint64_t> {
    if (Gone)
      return std::nullopt;
    return Time += 1000000000; // always at work
  });
  Gate.Enter(nullptr);
  Gate.Started(100);
  // Each of these would wait for ever if the gate held it.
  std::thread([&] {
    std::atomic<bool> Cancel{true};
    Gate.Enter(&Cancel);
    Gate.Leave();
  }).join();
  Gone = true; // an engine that has ended is not busy
  std::thread([&] {
    Gate.Enter(nullptr);
    EXPECT_EQ(Gate.Active(), 2u);
    Gate.Leave();
  }).join();
  Gate.Leave();
  EXPECT_EQ(Gate.Active(), 0u);
}
