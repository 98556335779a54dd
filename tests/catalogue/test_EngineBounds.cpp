// SPDX-License-Identifier: GPL-3.0-or-later
// Greedy engines are kept within their bounds: one that starts too many
// processes, takes too much memory or fills its private folders is ended
// with all it started, its status says which bound and how much, and the
// pass goes on with the next engine.
#include "catalogue/uProbePass.h"
#include "catalogue/uRookwell.h"
#include "services/uSandbox.h"
#include "support/uProcessesBelow.h"
#include "support/uRuntimeFolder.h"
#include "support/uScriptedEngine.h"
#include "support/uTempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace rw;
using rw::test::MakeScriptedEngine;
using rw::test::TTempDir;
using ::testing::HasSubstr;

namespace {

constexpr uint64_t MB = uint64_t(1) << 20;

const char *const PoliteScript = "on uci\n  say id name Polite\n  say uciok\non isready\n"
                                 "  say readyok\non go*\n  say info depth 1 nodes 5 pv e2e4\n"
                                 "  say bestmove e2e4\n";

// The processes started from below AFolder, once the kernel has ended
// those it was told to end (a sandbox's process namespace ends with its
// first process, but not in the same instant).
std::vector<int> LeftRunning(const std::string &AFolder) {
  std::vector<int> Result = rw::test::ProcessesBelow(AFolder);
  for (int Look = 0; Look < 500 && !Result.empty(); ++Look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Result = rw::test::ProcessesBelow(AFolder);
  }
  return Result;
}

class EngineBoundsTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (SandboxProgram().empty())
      GTEST_SKIP() << SandboxNotice() << " (scripts/setup.sh installs bubblewrap)";
  }
  void TearDown() override { SetSandboxSettings({}); }

  // Probes the engines in one pass, one at a time, and returns their records.
  std::vector<std::unique_ptr<TEngine>> Probe(const std::vector<std::string> &APaths) {
    std::vector<std::unique_ptr<TEngine>> Result;
    std::vector<TProbeTarget> Targets;
    for (const std::string &Path : APaths) {
      Result.push_back(std::make_unique<TEngine>());
      Result.back()->SetFileName(Path);
      Targets.push_back({Path, {}});
    }
    TProbePass Pass(std::move(Targets));
    Pass.SetJobs(1);
    Pass.SetOnProgress([&](const TProbeEvent &AEvent) {
      if (!AEvent.Started)
        Result[AEvent.Index]->TakeOver(AEvent.Result);
    });
    Pass.Run();
    return Result;
  }

  TTempDir FDir;

private:
  TTempDir FRuntime;
  rw::test::TRuntimeFolder FRuntimeGuard{FRuntime.Path()};
};

struct TGreedyCase {
  const char *Name;
  TEngineBounds Bounds;
  // What the engine does at its start, before it reads a command.
  const char *Greed;
  const char *Status;
};

} // namespace

TEST_F(EngineBoundsTest, AGreedyEngineIsEndedAtItsBoundAndThePassGoesOn) {
  const TGreedyCase Cases[] = {
      {"forks", {64, 512 * MB, 256 * MB}, "fork 200 30", "Stopped: more than 64 processes"},
      {"allocates", {256, 512 * MB, 256 * MB}, "hold 1024", "Stopped: more than 512 MB of memory"},
      {"writes",
       {256, 512 * MB, 256 * MB},
       "fill /tmp/big 1024",
       "Stopped: wrote more than 256 MB to its temporary folder"},
      // Each folder within its size, but together with what it holds
      // more than its memory.
      {"spreads",
       {256, 512 * MB, 256 * MB},
       "fill /tmp/a 200\n  fill /dev/shm/b 200\n  hold 200",
       "Stopped: more than 512 MB of memory"},
  };
  for (const TGreedyCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempDir Dir;
    TSandboxSettings Settings;
    Settings.Bounds = Case.Bounds;
    SetSandboxSettings(Settings);
    const std::string Greedy = MakeScriptedEngine(
        Dir, "greedy", std::string("start\n  ") + Case.Greed + "\n" + PoliteScript);
    const std::string Polite = MakeScriptedEngine(Dir, "polite", PoliteScript);

    const auto Engines = Probe({Greedy, Polite});

    EXPECT_EQ(Engines[0]->Status(), Case.Status);
    std::string Log;
    TTempDir::ReadFile(Engines[0]->LogFileName(), Log);
    EXPECT_THAT(Log, HasSubstr(std::string(Case.Status) + " ("));
    EXPECT_EQ(Engines[1]->Status(), "OK");
    EXPECT_EQ(Engines[1]->Name(), "Polite");
    EXPECT_THAT(LeftRunning(Dir.Path()), ::testing::IsEmpty());
  }
}

// A tree of forks that share their pages counts them once, and what the
// engine keeps in its private folders counts as its memory.
TEST_F(EngineBoundsTest, MemoryCountsSharedPagesOnceAndThePrivateFolders) {
  TSandboxSettings Settings;
  Settings.Bounds.MaxMemory = 512 * MB;
  SetSandboxSettings(Settings);
  const std::string Path = MakeScriptedEngine(
      FDir, "sharer",
      std::string("start\n  hold 64\n  fork 20 30\n  fill /tmp/kept 32\n") + PoliteScript);
  const auto Engines = Probe({Path});
  EXPECT_EQ(Engines[0]->Status(), "OK");
  // Counted per process, the 64 MB would be there 21 times, over the bound;
  // the rest leaves room for what a sanitizer's runtime adds to each
  // process.
  EXPECT_GE(Engines[0]->AllocatedMemory(), 96 * MB);
  EXPECT_LT(Engines[0]->AllocatedMemory(), 6 * 64 * MB);
  EXPECT_THAT(LeftRunning(FDir.Path()), ::testing::IsEmpty());
}
