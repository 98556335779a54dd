// SPDX-License-Identifier: GPL-3.0-or-later
// What the sandbox adds to an engine's start: the scripted test engine is
// started, greeted in UCI and waited for until ready, in turns inside and
// outside the sandbox, and the mean wall times and their difference per
// attempt are printed, with the initialization time the engine reports.
// Inside, it runs in turns without and with the engine bounds (the sized
// private folders and the watcher the probe keeps over the engine), and
// what the bounds add is printed too, with how soon the watcher ends an
// engine that passes one.
//
// Usage: bench_sandbox [ROUNDS]
#include "engine/uExternalEngine.h"
#include "services/uAppFolders.h"
#include "services/uEngineBounds.h"
#include "services/uSandbox.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct TTimes {
  double Wall = 0;           // ms from the start to readiness, and the close
  double Initialization = 0; // ms, as the conversation measures it
};

TTimes Attempt(const std::string &APath) {
  const auto Start = std::chrono::steady_clock::now();
  rw::TExternalEngine Engine;
  Engine.SetFileName(APath);
  Engine.Initialize();
  std::unique_ptr<rw::TBoundsWatcher> Bounds;
  if (const rw::TEngineBounds Settings = rw::SandboxSettings().Bounds; Settings.MaxProcesses != 0)
    Bounds = std::make_unique<rw::TBoundsWatcher>(Engine.ProcessId(), Settings);
  Engine.InitializeUCI();
  Engine.WaitForReady();
  TTimes Result;
  Result.Initialization = rw::TimeSpanToFloatMilliseconds(Engine.InitializationTime());
  if (Bounds)
    Bounds->Finish();
  Bounds.reset();
  Engine.Finalize();
  Result.Wall =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
  return Result;
}

} // namespace

int main(int argc, char **argv) {
  const int Rounds = argc > 1 ? std::atoi(argv[1]) : 40;
  const std::string Folder = std::filesystem::temp_directory_path() /
                             ("rookwell-sandbox-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(Folder);
  const std::string Path = Folder + "/engine";
  std::filesystem::create_symlink(RW_SCRIPTED_ENGINE, Path);
  std::ofstream(Path + ".script") << "on uci\n  say id name Bench\n  say uciok\n"
                                     "on isready\n  say readyok\n";
  // Off: no watcher and no sizes on the private folders.
  const rw::TEngineBounds Off{0, 0, 0};
  rw::SetSandboxSettings({true, false, Off, {}});
  if (rw::SandboxProgram().empty()) {
    std::printf("%s\n", rw::SandboxNotice().c_str());
    return 1;
  }
  TTimes Inside, Outside, Bounded;
  for (int I = 0; I < Rounds; ++I)
    for (int Kind = 0; Kind < 3; ++Kind) {
      rw::SetSandboxSettings({Kind != 1, false, Kind == 2 ? rw::TEngineBounds{} : Off, {}});
      const TTimes Times = Attempt(Path);
      TTimes &Sum = Kind == 0 ? Inside : Kind == 1 ? Outside : Bounded;
      Sum.Wall += Times.Wall;
      Sum.Initialization += Times.Initialization;
    }
  // An engine that forks past its bound: how long from the fork to the end
  // of the whole sandbox.
  const std::string Greedy = Folder + "/greedy";
  std::filesystem::create_symlink(RW_SCRIPTED_ENGINE, Greedy);
  std::ofstream(Greedy + ".script") << "start\n  fork 200 30\n";
  rw::TEngineBounds Small;
  Small.MaxProcesses = 64;
  rw::SetSandboxSettings({true, false, Small, {}});
  double Stop = 0;
  const int Stops = std::max(1, Rounds / 4);
  for (int I = 0; I < Stops; ++I) {
    rw::TExternalEngine Engine;
    Engine.SetFileName(Greedy);
    Engine.Initialize();
    const auto Start = std::chrono::steady_clock::now();
    rw::TBoundsWatcher Watcher(Engine.ProcessId(), Small);
    while (Watcher.Stopped().empty() &&
           std::chrono::steady_clock::now() - Start < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Stop +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
    Engine.Finalize();
  }
  std::filesystem::remove_all(Folder);
  std::printf("attempts:            %d in each, in turns\n", Rounds);
  std::printf("outside the sandbox: %.2f ms per attempt, initialization %.2f ms\n",
              Outside.Wall / Rounds, Outside.Initialization / Rounds);
  std::printf("inside the sandbox:  %.2f ms per attempt, initialization %.2f ms\n",
              Inside.Wall / Rounds, Inside.Initialization / Rounds);
  std::printf("the sandbox adds:    %.2f ms per attempt, %.2f ms to the initialization\n",
              (Inside.Wall - Outside.Wall) / Rounds,
              (Inside.Initialization - Outside.Initialization) / Rounds);
  std::printf("inside with bounds:  %.2f ms per attempt, initialization %.2f ms\n",
              Bounded.Wall / Rounds, Bounded.Initialization / Rounds);
  std::printf("the bounds add:      %.2f ms per attempt, %.2f ms to the initialization\n",
              (Bounded.Wall - Inside.Wall) / Rounds,
              (Bounded.Initialization - Inside.Initialization) / Rounds);
  std::printf("a fork past 64:      ended %.1f ms after its start (mean of %d)\n", Stop / Stops,
              Stops);
  rw::RemoveProcessTempFolder();
  return 0;
}
