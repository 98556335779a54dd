// What the sandbox adds to an engine's start: the scripted test engine is
// started, greeted in UCI and waited for until ready, in turns inside and
// outside the sandbox, and the mean wall times and their difference per
// attempt are printed, with the initialization time the engine reports.
//
// Usage: bench_sandbox [ROUNDS]
#include "engine/uExternalEngine.h"
#include "services/uAppFolders.h"
#include "services/uSandbox.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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
  Engine.InitializeUCI();
  Engine.WaitForReady();
  TTimes Result;
  Result.Initialization = rw::TimeSpanToFloatMilliseconds(Engine.InitializationTime());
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
  rw::SetSandboxSettings({true, false});
  if (rw::SandboxProgram().empty()) {
    std::printf("%s\n", rw::SandboxNotice().c_str());
    return 1;
  }
  TTimes Inside, Outside;
  for (int I = 0; I < Rounds; ++I)
    for (bool Sandboxed : {true, false}) {
      rw::SetSandboxSettings({Sandboxed, false});
      const TTimes Times = Attempt(Path);
      TTimes &Sum = Sandboxed ? Inside : Outside;
      Sum.Wall += Times.Wall;
      Sum.Initialization += Times.Initialization;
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
  rw::RemoveProcessTempFolder();
  return 0;
}
