// SPDX-License-Identifier: GPL-3.0-or-later
// Probes one set of engines twice in one run, one at a time and then with
// the parallel probe pass, compares the two catalogues column by column
// (all but the initialisation time and the memory) and prints the ratio of
// the wall times. The set: Debian's engines found in /usr/games or /usr/bin,
// Stockfish built for WebAssembly and run by node (when scripts/setup.sh
// could install it), plus scripted test engines: UCI only, XBoard only, both, silent, slow
// starters that become ready after 2.5 s while printing every 300 ms, 20
// that use 350 ms of processor time at every start before they read a line
// (as Python or Java engines and those that load tables do), 3 busy
// starters that take 150 MiB and 1 s of processor time before their first
// line, and 4 files that cannot start at all.
// The moves and nodes of engines that choose at random (three of Debian's,
// and any whose moves differ between two one-at-a-time passes) are compared
// only for being there.
//
// The one-at-a-time passes run the engines as plain children, the parallel
// ones in the sandbox (when it can be had), so that the comparison also shows
// that the sandbox changes no verdict.
//
// The parallel pass is measured against what no schedule can beat: the
// longest single probe, and the processor time of all probes (engines and
// prober, in the one-at-a-time pass) spread over every core. A pass close
// to that bound that records the same verdicts is as fast as it can be.
//
// Usage: bench_probe_pass [--jobs N] [--runs K] [--load N] [--no-debian]
//   --jobs N runs N probes at once instead of the pass's default.
//   --runs K repeats the parallel pass K times against the one serial pass.
//   --load N keeps N threads spinning during the parallel passes, to show
//            that the verdicts do not depend on an idle machine.
// The exit code is 0 only when every verdict equals the one-at-a-time one.
#include "catalogue/uProbePass.h"
#include "catalogue/uRookwell.h"
#include "options/uArguments.h"
#include "services/uAppFolders.h"
#include "services/uSandbox.h"
#include "support/uSerialScan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stop_token>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// gnuchessx is a shell script that starts "gnuchess" by name, so /usr/games
// must be on the PATH the engines inherit.
const char *const DebianEngines[] = {
    "stockfish", "fairymax", "gnuchess", "gnuchessx", "phalanx",        "hoichess",       "toga2",
    "glaurung",  "sjeng",    "hachu",    "sjaakii",   "ethereal-chess", "fairy-stockfish"};
const char *const DebianFolders[] = {"/usr/games/", "/usr/bin/"};

std::string UciScript(int AIndex) {
  return "on uci\n  say id name Uci " + std::to_string(AIndex) +
         "\n  say id author Bench\n  say option name Hash type spin default 16 min 1 max " +
         std::to_string(64 << (AIndex % 5)) +
         "\n  say uciok\non isready\n  say readyok\non go depth 1\n  say info depth 1 nodes " +
         std::to_string(10 + AIndex) +
         " pv e2e4\n  say bestmove e2e4\non go depth 2\n"
         "  say info depth 2 nodes " +
         std::to_string(100 + AIndex) + " pv d2d4\n  say bestmove d2d4\n";
}

std::string XBoardScript(int AIndex) {
  return "on protover 2\n  say feature myname=\"XBoard " + std::to_string(AIndex) +
         "\" variants=\"normal,atomic\" done=1\non go\n  say 1 10 0 " + std::to_string(AIndex) +
         " g1f3\n  say move g1f3\n";
}

std::string SlowScript(int AIndex) {
  return "on uci\n  say id name Slow " + std::to_string(AIndex) +
         "\n  tick 2500 300 info string loading\n  say uciok\non isready\n  say readyok\n"
         "on go*\n  say bestmove e2e4\n";
}

// Starts like a Python or Java engine, or one that loads tables: processor
// time before the first line, at every start, so at both attempts.
std::string BurnScript(long AMilliseconds, const std::string &ARules) {
  return "start\n  burn " + std::to_string(AMilliseconds) + "\n" + ARules;
}

std::string BusyScript(const std::string &ARules) {
  return "start\n  hold 150\n  burn 1000\n" + ARules;
}

void MakeFile(const std::string &ARoot, const std::string &AName, const std::string &AContent,
              bool AExecutable) {
  const std::filesystem::path Folder = ARoot + std::filesystem::path(AName).stem().string();
  std::filesystem::create_directories(Folder);
  const std::filesystem::path Path = Folder / AName;
  std::ofstream(Path, std::ios::binary) << AContent;
  if (AExecutable)
    std::filesystem::permissions(Path,
                                 std::filesystem::perms::owner_exec |
                                     std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
}

// A real executable with another machine in its header (AArch64 here, or
// x86-64 on a host that is AArch64), as a download for the wrong computer.
std::string ForeignElf() {
  std::ifstream File(RW_SCRIPTED_ENGINE, std::ios::binary);
  std::string Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  const unsigned char AArch64 = 183;
  const unsigned char X86_64 = 62;
  // e_machine, little-endian on both.
  Bytes.at(18) = char(static_cast<unsigned char>(Bytes.at(18)) == AArch64 ? X86_64 : AArch64);
  Bytes.at(19) = 0;
  return Bytes;
}

// Files that are catalogued but whose start fails: the prober must explain
// the failure at once, not wait for a silence limit.
void MakeUnstartable(const std::string &ARoot) {
  MakeFile(ARoot, "nopython", "#!/nonexistent/python3\nprint('uciok')\n", true);
  MakeFile(ARoot, "crlfscript", "#!/bin/sh\r\necho uciok\r\n", true);
  MakeFile(ARoot, "foreign", ForeignElf(), true);
  static const char NotAnEngine[] = "MZ\x90\0\3\0\0\0not an engine";
  MakeFile(ARoot, "engine.exe", std::string(NotAnEngine, sizeof(NotAnEngine) - 1), false);
}

std::string FindDebianEngine(const char *AName) {
  for (const char *Folder : DebianFolders)
    if (std::filesystem::exists(std::string(Folder) + AName))
      return std::string(Folder) + AName;
  return {};
}

// The wrapper that runs the npm package stockfish's full build, when node
// and the package are there.
std::string NodeStockfish() {
  const char *Cache = std::getenv("XDG_CACHE_HOME");
  const char *Home = std::getenv("HOME");
  const std::string Folder = Cache != nullptr && Cache[0] == '/' ? std::string(Cache)
                             : Home != nullptr                   ? std::string(Home) + "/.cache"
                                                                 : std::string();
  const std::string Script =
      Folder + "/rookwell/node-engines/node_modules/stockfish/bin/node-stockfish";
  if (Folder.empty() || !std::filesystem::exists(Script) ||
      std::system("command -v node >/dev/null 2>&1") != 0)
    return {};
  return Script;
}

void MakeEngine(const std::string &ARoot, const std::string &AName, const std::string &AScript,
                const std::string &AProgram) {
  std::filesystem::create_directories(ARoot + AName);
  std::string Path = ARoot + AName + "/" + AName;
  std::filesystem::create_symlink(AProgram, Path);
  std::ofstream(Path + ".script") << AScript;
}

void MakeSet(const std::string &ARoot, bool ADebian) {
  for (int I = 0; I < 10; ++I) {
    MakeEngine(ARoot, "uci" + std::to_string(I), UciScript(I), RW_SCRIPTED_ENGINE);
    MakeEngine(ARoot, "xboard" + std::to_string(I), XBoardScript(I), RW_SCRIPTED_ENGINE);
    MakeEngine(ARoot, "both" + std::to_string(I), UciScript(I) + XBoardScript(I),
               RW_SCRIPTED_ENGINE);
  }
  for (int I = 0; I < 5; ++I) {
    MakeEngine(ARoot, "silent" + std::to_string(I), "# says nothing\n", RW_SCRIPTED_ENGINE);
    MakeEngine(ARoot, "slow" + std::to_string(I), SlowScript(I), RW_SCRIPTED_ENGINE);
  }
  for (int I = 0; I < 10; ++I) {
    MakeEngine(ARoot, "burnuci" + std::to_string(I), BurnScript(350, UciScript(I)),
               RW_SCRIPTED_ENGINE);
    MakeEngine(ARoot, "burnxboard" + std::to_string(I), BurnScript(350, XBoardScript(I)),
               RW_SCRIPTED_ENGINE);
  }
  MakeEngine(ARoot, "busy0", BusyScript(UciScript(0)), RW_SCRIPTED_ENGINE);
  MakeEngine(ARoot, "busy1", BusyScript(XBoardScript(1)), RW_SCRIPTED_ENGINE);
  MakeEngine(ARoot, "busy2", BusyScript(UciScript(2) + XBoardScript(2)), RW_SCRIPTED_ENGINE);
  MakeUnstartable(ARoot);
  // Stockfish built for WebAssembly, run by node through a small wrapper, as
  // the npm package stockfish installs it: a slow, multi-threaded start in
  // another runtime (scripts/setup.sh puts it into the user's cache).
  if (const std::string Wrapper = NodeStockfish(); !Wrapper.empty()) {
    std::filesystem::create_directories(ARoot + "node-stockfish");
    std::filesystem::create_symlink(Wrapper, ARoot + "node-stockfish/node-stockfish");
  } else {
    std::printf("no node engine: node or the npm package stockfish is missing "
                "(scripts/setup.sh installs them)\n");
  }
  if (ADebian)
    for (const char *Name : DebianEngines) {
      const std::string Installed = FindDebianEngine(Name);
      if (!Installed.empty()) {
        std::filesystem::create_directories(ARoot + Name);
        std::filesystem::create_symlink(Installed, ARoot + Name + "/" + Name);
      }
    }
}

// The Status without the note that the one-at-a-time passes run the
// engines outside the sandbox.
std::string SandboxFree(std::string AStatus) {
  const std::string Note = " (not sandboxed)";
  if (AStatus.ends_with(Note))
    AStatus.resize(AStatus.size() - Note.size());
  return AStatus;
}

// Every column but the initialisation time and the memory, one field each.
std::vector<std::string> Fields(const rw::TEngine &AEngine) {
  std::string Protocols;
  if (AEngine.SupportedProtocols().Contains(rw::TEngineProtocol::epXBoard))
    Protocols += "XBoard;";
  if (AEngine.SupportedProtocols().Contains(rw::TEngineProtocol::epUCI))
    Protocols += "UCI;";
  std::string Options = AEngine.Options() ? std::to_string(AEngine.Options()->size()) : "";
  return {AEngine.Name(),
          AEngine.Version(),
          AEngine.Author(),
          Protocols,
          std::to_string(AEngine.DataSize()),
          Options,
          std::to_string(AEngine.Threads()),
          std::to_string(AEngine.Hash()),
          AEngine.Variants(),
          AEngine.ProtocolError(),
          SandboxFree(AEngine.Status()),
          AEngine.Depth1Moves(),
          std::to_string(AEngine.Depth1Nodes()),
          AEngine.Depth2Moves(),
          std::to_string(AEngine.Depth2Nodes())};
}

const char *const FieldNames[] = {"Name",        "Version",       "Author",     "Protocols",
                                  "DataSize",    "Options",       "Threads",    "Hash",
                                  "Variants",    "ProtocolError", "Status",     "Depth1Moves",
                                  "Depth1Nodes", "Depth2Moves",   "Depth2Nodes"};

using TTable = std::vector<std::vector<std::string>>;

TTable Table(const rw::TRookwell &ACatalogue) {
  TTable Result;
  for (const auto &Engine : ACatalogue.Engines())
    Result.push_back(Fields(*Engine));
  return Result;
}

double Seconds(std::chrono::steady_clock::time_point AStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// User and system time of this process (RUSAGE_SELF) or of its children
// that have been waited for (RUSAGE_CHILDREN), in seconds.
double ProcessorSeconds(int AWho) {
  rusage Usage{};
  getrusage(AWho, &Usage);
  auto ToSeconds = [](const timeval &AValue) {
    return double(AValue.tv_sec) + double(AValue.tv_usec) / 1e6;
  };
  return ToSeconds(Usage.ru_utime) + ToSeconds(Usage.ru_stime);
}

double ProcessorSeconds() {
  return ProcessorSeconds(RUSAGE_SELF) + ProcessorSeconds(RUSAGE_CHILDREN);
}

// Threads that keep processors busy while they live, as other programs on a
// user's machine do.
class TSyntheticLoad {
public:
  explicit TSyntheticLoad(unsigned AThreads) {
    for (unsigned I = 0; I < AThreads; ++I)
      FThreads.emplace_back([](std::stop_token AStop) {
        volatile unsigned long Work = 0;
        while (!AStop.stop_requested())
          Work = Work + 1;
      });
  }

private:
  std::vector<std::jthread> FThreads; // stopped and joined on destruction
};

void PutGamesOnPath() {
  const char *Path = std::getenv("PATH");
  const std::string Value = std::string("/usr/games:") + (Path != nullptr ? Path : "/usr/bin:/bin");
  setenv("PATH", Value.c_str(), 1);
}

std::unique_ptr<rw::TRookwell> Catalogue(const std::string &ARoot) {
  auto Result = std::make_unique<rw::TRookwell>();
  Result->SetRootDirectory(ARoot);
  rw::test::ScanDirectory(*Result);
  rw::test::UpdateExeInfo(*Result);
  return Result;
}

} // namespace

int main(int argc, char **argv) {
  unsigned Jobs = 0;
  int Runs = 1;
  unsigned Load = 0;
  bool Debian = true;
  for (int I = 1; I < argc; ++I) {
    if (std::strcmp(argv[I], "--jobs") == 0 && I + 1 < argc)
      Jobs = unsigned(std::atoi(argv[++I]));
    else if (std::strcmp(argv[I], "--runs") == 0 && I + 1 < argc)
      Runs = std::max(1, std::atoi(argv[++I]));
    else if (std::strcmp(argv[I], "--load") == 0 && I + 1 < argc)
      Load = unsigned(std::max(0, std::atoi(argv[++I])));
    else if (std::strcmp(argv[I], "--no-debian") == 0)
      Debian = false;
  }
  PutGamesOnPath();
  std::string Root = (std::filesystem::temp_directory_path() /
                      ("rookwell-probe-bench-" + std::to_string(getpid())))
                         .string() +
                     "/";
  MakeSet(Root, Debian);

  // The one-at-a-time passes run without the sandbox: they are the verdicts
  // an engine gets as a plain child, and the processor time of an engine in
  // the sandbox is not ours to read (the sandbox does not wait for it).
  rw::SetSandboxSettings({false, false, {}, {}});
  // Each record timed on its own, so that the longest probe is known; this
  // is what UpdateTryProtocol does, in the same order.
  auto Serial = Catalogue(Root);
  const double ProcessorBefore = ProcessorSeconds();
  double Longest = 0;
  std::string LongestName;
  auto Start = std::chrono::steady_clock::now();
  for (const auto &Engine : Serial->Engines()) {
    const auto ProbeStart = std::chrono::steady_clock::now();
    Engine->TryProtocol();
    const double ProbeTime = Seconds(ProbeStart);
    if (ProbeTime > Longest) {
      Longest = ProbeTime;
      LongestName = Engine->FileName();
    }
  }
  const double SerialTime = Seconds(Start);
  const double ProcessorTime = ProcessorSeconds() - ProcessorBefore;
  const unsigned Cores = std::max(1u, std::thread::hardware_concurrency());
  const double Bound = std::max(Longest, ProcessorTime / Cores);
  const TTable Expected = Table(*Serial);

  // A second serial pass: a field that differs between the two is the
  // engine's own randomness (a book or a random choice among equal moves),
  // not the pass's.
  auto SerialAgain = Catalogue(Root);
  rw::test::UpdateTryProtocol(*SerialAgain);
  const TTable Again = Table(*SerialAgain);
  std::vector<std::vector<bool>> Random(Expected.size());
  const size_t FirstMoveField = 11; // Depth1Moves ... Depth2Nodes
  for (size_t I = 0; I < Expected.size(); ++I) {
    // An engine that chose another move once may choose another anywhere;
    // these three choose at random among equal moves.
    const std::string Name = std::filesystem::path(Serial->Engines()[I]->FileName()).filename();
    // GNU Chess searches by its own clock whatever the depth limit, so how
    // far it gets depends on the machine's speed.
    bool RandomMoves = Name == "fairymax" || Name == "phalanx" || Name == "hoichess" ||
                       Name == "gnuchess" || Name == "gnuchessx" || Name == "node-stockfish";
    for (size_t F = FirstMoveField; F < Expected[I].size(); ++F)
      RandomMoves = RandomMoves || Expected[I][F] != Again[I][F];
    for (size_t F = 0; F < Expected[I].size(); ++F) {
      Random[I].push_back(Expected[I][F] != Again[I][F] || (RandomMoves && F >= FirstMoveField));
      if (Random[I][F])
        std::printf("compared only for being empty, random: %s %s\n",
                    Serial->Engines()[I]->FileName().c_str(), FieldNames[F]);
    }
  }

  // The parallel passes run as the program does, in the sandbox when it can
  // be had.
  rw::SetSandboxSettings({});
  const std::string Notice = rw::SandboxNotice();
  std::printf("parallel passes:    %s\n", Notice.empty() ? "in the sandbox" : Notice.c_str());
  int Equal = 0;
  double ParallelTime = 0;
  unsigned UsedJobs = 0;
  std::set<size_t> Differing; // records that differed in any run
  for (int Run = 0; Run < Runs; ++Run) {
    auto Parallel = Catalogue(Root);
    rw::TProbePass Pass(Parallel->ProbeTargets());
    Pass.SetJobs(Jobs);
    // Each result is taken over as it comes, as the scan's owners do.
    Pass.SetOnProgress([&Parallel](const rw::TProbeEvent &AEvent) {
      if (!AEvent.Started)
        Parallel->Engines()[AEvent.Index]->TakeOver(AEvent.Result);
    });
    UsedJobs = Pass.Jobs();
    double RunTime = 0;
    {
      TSyntheticLoad Busy(Load);
      Start = std::chrono::steady_clock::now();
      Pass.Run();
      RunTime = Seconds(Start);
    }
    ParallelTime += RunTime;
    const TTable Got = Table(*Parallel);
    size_t RunDiffering = 0;
    for (size_t I = 0; I < Expected.size(); ++I) {
      bool Same = true;
      for (size_t F = 0; F < Expected[I].size(); ++F)
        if (Random[I][F] ? Got[I][F].empty() != Expected[I][F].empty()
                         : Got[I][F] != Expected[I][F]) {
          Same = false;
          std::printf("run %d differs: %s %s: serial '%s', parallel '%s'\n", Run + 1,
                      Parallel->Engines()[I]->FileName().c_str(), FieldNames[F],
                      Expected[I][F].c_str(), Got[I][F].c_str());
        }
      if (!Same) {
        // Its traffic log is kept, to see why.
        const std::string Log = Parallel->Engines()[I]->LogFileName();
        const std::string Kept = "/tmp/rookwell-probe-bench-differing-" + std::to_string(Run + 1) +
                                 "-" + std::filesystem::path(Log).filename().string();
        std::error_code Error;
        if (!Log.empty() && std::filesystem::copy_file(Log, Kept, Error))
          std::printf("run %d: the traffic log is kept as %s\n", Run + 1, Kept.c_str());
        ++RunDiffering;
        Differing.insert(I);
      }
    }
    std::printf("run %d: %.2f s, differing verdicts %zu\n", Run + 1, RunTime, RunDiffering);
    Equal += RunDiffering == 0 ? 1 : 0;
  }
  ParallelTime /= Runs;
  const std::string Beside = Load > 0 ? ", beside " + std::to_string(Load) + " busy threads" : "";
  const std::string PassName = Jobs == 0 ? "default" : std::to_string(Jobs) + "-job";
  std::printf("engines:            %zu\n", Expected.size());
  std::printf("one at a time:      %.2f s\n", SerialTime);
  std::printf("%u at a time:        %.2f s (mean of %d%s)\n", UsedJobs, ParallelTime, Runs,
              Beside.c_str());
  std::printf("ratio serial/parallel: %.2f\n", SerialTime / ParallelTime);
  std::printf("equal catalogues:   %d of %d\n", Equal, Runs);
  std::printf("longest probe:      %.2f s (%s)\n", Longest, LongestName.c_str());
  std::printf("processor time:     %.2f s over %u cores\n", ProcessorTime, Cores);
  std::printf("%s pass: %.2f s, %.2f s, ratio W/L %.2f, differing verdicts %zu\n", PassName.c_str(),
              ParallelTime, Bound, ParallelTime / Bound, Differing.size());
  std::filesystem::remove_all(Root);
  rw::RemoveProcessTempFolder();
  return Differing.empty() ? 0 : 1;
}
