// SPDX-License-Identifier: GPL-3.0-or-later
// What Wine adds to a probe pass: ten copies of the Windows build of the
// small C test engine (each in a folder of its own, its version resource
// inside) against ten copies of its Linux build from the same source, each
// set probed by the real probe pass, the sets taking turns. Prints the wall
// time of every pass, the medians, the ratio Windows/Linux and the first
// Windows pass on its own: it also prepares the Wine prefix, which the
// later ones find ready.
//
// Usage: bench_wine [--runs K] [--jobs N] [--keep-prefix]
//   --runs K        probes each set K times (default 5).
//   --jobs N        runs N probes at once instead of the pass's default.
//   --keep-prefix   uses the Wine prefix below the user's XDG_DATA_HOME,
//                   made once and kept, instead of a new one in a temporary
//                   folder for this run; the first pass then shows a start
//                   with a prefix that exists already.
// The exit code is 0 only when every probe of both sets said OK.
#include "catalogue/uProbePass.h"
#include "catalogue/uRookwell.h"
#include "services/uAppFolders.h"
#include "services/uWine.h"
#include "support/uSerialScan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Copies = 10;

struct TPassResult {
  double Seconds = 0;
  int Ok = 0;
  std::map<std::string, int> Failures; // status -> how many engines gave it
};

// ACopies copies of AProgram, each alone in a folder below ARoot.
void MakeSet(const std::filesystem::path &ARoot, const std::string &AProgram) {
  const std::string Name = std::filesystem::path(AProgram).filename();
  for (int I = 0; I < Copies; ++I) {
    const std::filesystem::path Folder = ARoot / ("engine" + std::to_string(I));
    std::filesystem::create_directories(Folder);
    std::filesystem::copy_file(AProgram, Folder / Name);
  }
}

TPassResult ProbeSet(const std::filesystem::path &ARoot, unsigned AJobs) {
  rw::TRookwell Catalogue;
  Catalogue.SetRootDirectory(ARoot.string() + "/");
  rw::test::ScanDirectory(Catalogue);
  rw::test::UpdateExeInfo(Catalogue);
  rw::TProbePass Pass(Catalogue.ProbeTargets());
  Pass.SetJobs(AJobs);
  Pass.SetOnProgress([&Catalogue](const rw::TProbeEvent &AEvent) {
    if (!AEvent.Started)
      Catalogue.Engines()[AEvent.Index]->TakeOver(AEvent.Result);
  });
  const auto Start = std::chrono::steady_clock::now();
  Pass.Run();
  TPassResult Result;
  Result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  for (const auto &Engine : Catalogue.Engines()) {
    if (Engine->Status().starts_with(rw::StatusOK))
      ++Result.Ok;
    else
      ++Result.Failures[Engine->Status()];
  }
  return Result;
}

double Median(std::vector<double> AValues) {
  if (AValues.empty())
    return 0;
  std::sort(AValues.begin(), AValues.end());
  const size_t Middle = AValues.size() / 2;
  return AValues.size() % 2 == 1 ? AValues[Middle] : (AValues[Middle - 1] + AValues[Middle]) / 2;
}

void PrintPass(const char *AName, int ARun, const TPassResult &AResult) {
  std::printf("run %d %-7s %6.2f s, %d of %d OK\n", ARun, AName, AResult.Seconds, AResult.Ok,
              Copies);
  for (const auto &[Status, Count] : AResult.Failures)
    std::printf("  %d x %s\n", Count, Status.c_str());
}

} // namespace

int main(int argc, char **argv) {
  int Runs = 5;
  unsigned Jobs = 0;
  bool KeepPrefix = false;
  for (int I = 1; I < argc; ++I) {
    if (std::strcmp(argv[I], "--runs") == 0 && I + 1 < argc)
      Runs = std::max(1, std::atoi(argv[++I]));
    else if (std::strcmp(argv[I], "--jobs") == 0 && I + 1 < argc)
      Jobs = unsigned(std::max(0, std::atoi(argv[++I])));
    else if (std::strcmp(argv[I], "--keep-prefix") == 0)
      KeepPrefix = true;
  }
  if (std::strlen(RW_WINDOWS_ENGINE_EXE) == 0) {
    std::fprintf(stderr, "windows_engine.exe was not built: install gcc-mingw-w64-x86-64\n");
    return 1;
  }
  if (rw::InstalledWine().Loader64.empty()) {
    std::fprintf(stderr, "Wine is not installed: install wine64\n");
    return 1;
  }
  const std::filesystem::path Root =
      std::filesystem::temp_directory_path() / ("rookwell-wine-bench-" + std::to_string(getpid()));
  const std::filesystem::path Windows = Root / "windows", Native = Root / "native";
  MakeSet(Windows, RW_WINDOWS_ENGINE_EXE);
  MakeSet(Native, RW_WINDOWS_ENGINE_NATIVE);
  if (!KeepPrefix) {
    std::filesystem::create_directories(Root / "data");
    setenv("XDG_DATA_HOME", (Root / "data").c_str(), 1);
  }
  std::printf("engines:     %d Windows copies, %d Linux copies\n", Copies, Copies);
  std::printf("Wine prefix: %s\n", KeepPrefix ? "the user's, kept" : "new, in a temporary folder");

  std::vector<double> WindowsTimes, NativeTimes;
  bool AllOk = true;
  for (int Run = 1; Run <= Runs; ++Run) {
    // The sets take turns, so that a change in the machine's load touches
    // both alike.
    const TPassResult Win = ProbeSet(Windows, Jobs);
    PrintPass("Windows", Run, Win);
    const TPassResult Lin = ProbeSet(Native, Jobs);
    PrintPass("Linux", Run, Lin);
    WindowsTimes.push_back(Win.Seconds);
    NativeTimes.push_back(Lin.Seconds);
    AllOk = AllOk && Win.Ok == Copies && Lin.Ok == Copies;
  }

  const std::vector<double> LaterWindows(WindowsTimes.begin() + 1, WindowsTimes.end());
  const double WindowsMedian = Median(WindowsTimes);
  const double NativeMedian = Median(NativeTimes);
  std::printf("first Windows pass:     %.2f s (with the Wine start-up%s)\n", WindowsTimes.front(),
              KeepPrefix ? "" : " and a new prefix");
  if (!LaterWindows.empty())
    std::printf("later Windows passes:   %.2f s median of %zu\n", Median(LaterWindows),
                LaterWindows.size());
  std::printf("Windows passes:         %.2f s median of %d\n", WindowsMedian, Runs);
  std::printf("Linux passes:           %.2f s median of %d\n", NativeMedian, Runs);
  std::printf("ratio Windows/Linux:    %.2f (medians)\n", WindowsMedian / NativeMedian);
  if (!LaterWindows.empty())
    std::printf("ratio later Windows/Linux: %.2f\n", Median(LaterWindows) / NativeMedian);
  std::printf("all OK:                 %s\n", AllOk ? "yes" : "no");
  std::filesystem::remove_all(Root);
  rw::RemoveProcessTempFolder();
  return AllOk ? 0 : 1;
}
