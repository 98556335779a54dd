// Probes one set of engines twice in one run, one at a time and then with
// the parallel probe pass, compares the two catalogues column by column
// (all but the initialisation time and the memory) and prints the ratio of
// the wall times. The set: Debian's engines found in /usr/games plus 40
// scripted test engines (UCI only, XBoard only, both, silent, and slow
// starters that become ready after 2.5 s while printing every 300 ms).
// The moves and nodes of engines that choose at random (three of Debian's,
// and any whose moves differ between two one-at-a-time passes) are compared
// only for being there; GNU Chess, which answers by chance, is left out.
//
// Usage: bench_probe_pass [--jobs N] [--runs K] [--no-debian]
//   --runs K repeats the parallel pass K times against the one serial pass.
#include "catalogue/uProbePass.h"
#include "catalogue/uRookwell.h"
#include "options/uArguments.h"
#include "services/uAppFolders.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char *const DebianEngines[] = {"stockfish", "fairymax", "gnuchess", "phalanx",
                                     "hoichess",  "toga2",    "glaurung", "ethereal-chess",
                                     "fairy-stockfish"};

std::string UciScript(int AIndex) {
  return "on uci\n  say id name Uci " + std::to_string(AIndex) +
         "\n  say id author Bench\n  say option name Hash type spin default 16 min 1 max " +
         std::to_string(64 << (AIndex % 5)) +
         "\n  say uciok\non isready\n  say readyok\non go depth 1\n  say info depth 1 nodes " +
         std::to_string(10 + AIndex) + " pv e2e4\n  say bestmove e2e4\non go depth 2\n"
         "  say info depth 2 nodes " + std::to_string(100 + AIndex) +
         " pv d2d4\n  say bestmove d2d4\n";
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
  if (ADebian)
    for (const char *Name : DebianEngines) {
      std::string Installed = std::string("/usr/games/") + Name;
      if (std::filesystem::exists(Installed)) {
        std::filesystem::create_directories(ARoot + Name);
        std::filesystem::create_symlink(Installed, ARoot + Name + "/" + Name);
      }
    }
}

// Every column but the initialisation time and the memory, one field each.
std::vector<std::string> Fields(const rw::TEngine &AEngine) {
  std::string Protocols;
  if (AEngine.SupportedProtocols().Contains(rw::TEngineProtocol::epXBoard))
    Protocols += "XBoard;";
  if (AEngine.SupportedProtocols().Contains(rw::TEngineProtocol::epUCI))
    Protocols += "UCI;";
  std::string Options = AEngine.Options() ? std::to_string(AEngine.Options()->DefinedCount()) : "";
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
          AEngine.Depth1Moves(),
          std::to_string(AEngine.Depth1Nodes()),
          AEngine.Depth2Moves(),
          std::to_string(AEngine.Depth2Nodes())};
}

const char *const FieldNames[] = {"Name",     "Version",       "Author",        "Protocols",
                                  "DataSize", "Options",       "Threads",       "Hash",
                                  "Variants", "ProtocolError", "Depth1Moves",   "Depth1Nodes",
                                  "Depth2Moves", "Depth2Nodes"};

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

std::unique_ptr<rw::TRookwell> Catalogue(const std::string &ARoot) {
  auto Result = std::make_unique<rw::TRookwell>();
  Result->SetRootDirectory(ARoot);
  Result->ScanDirectory();
  Result->UpdateExeInfo();
  return Result;
}

} // namespace

int main(int argc, char **argv) {
  unsigned Jobs = 0;
  int Runs = 1;
  bool Debian = true;
  for (int I = 1; I < argc; ++I) {
    if (std::strcmp(argv[I], "--jobs") == 0 && I + 1 < argc)
      Jobs = unsigned(std::atoi(argv[++I]));
    else if (std::strcmp(argv[I], "--runs") == 0 && I + 1 < argc)
      Runs = std::max(1, std::atoi(argv[++I]));
    else if (std::strcmp(argv[I], "--no-debian") == 0)
      Debian = false;
  }
  std::string Root =
      (std::filesystem::temp_directory_path() / ("rookwell-probe-bench-" + std::to_string(getpid())))
          .string() + "/";
  MakeSet(Root, Debian);

  // Two serial passes: a field that differs between them is the engine's own
  // randomness (a book or a random choice among equal moves), not the pass's.
  auto Serial = Catalogue(Root);
  auto Start = std::chrono::steady_clock::now();
  Serial->UpdateTryProtocol();
  const double SerialTime = Seconds(Start);
  const TTable Expected = Table(*Serial);
  auto SerialAgain = Catalogue(Root);
  SerialAgain->UpdateTryProtocol();
  const TTable Again = Table(*SerialAgain);
  std::vector<std::vector<bool>> Random(Expected.size());
  // GNU Chess 6.2.7 drops the commands that reach it before its input
  // thread runs, so whether it answers at all is chance, one at a time too.
  std::vector<bool> Skipped(Expected.size());
  for (size_t I = 0; I < Expected.size(); ++I)
    if (std::filesystem::path(Serial->Engines()[I]->FileName()).filename() == "gnuchess") {
      Skipped[I] = true;
      std::printf("not compared, answers by chance: %s\n", Serial->Engines()[I]->FileName().c_str());
    }
  const size_t FirstMoveField = 10; // Depth1Moves ... Depth2Nodes
  for (size_t I = 0; I < Expected.size(); ++I) {
    // An engine that chose another move once may choose another anywhere;
    // these three choose at random among equal moves.
    const std::string Name = std::filesystem::path(Serial->Engines()[I]->FileName()).filename();
    bool RandomMoves = Name == "fairymax" || Name == "phalanx" || Name == "hoichess";
    for (size_t F = FirstMoveField; F < Expected[I].size(); ++F)
      RandomMoves = RandomMoves || Expected[I][F] != Again[I][F];
    for (size_t F = 0; F < Expected[I].size(); ++F) {
      Random[I].push_back(Expected[I][F] != Again[I][F] || (RandomMoves && F >= FirstMoveField));
      if (Random[I][F])
        std::printf("compared only for being empty, random: %s %s\n",
                    Serial->Engines()[I]->FileName().c_str(), FieldNames[F]);
    }
  }

  int Equal = 0;
  double ParallelTime = 0;
  unsigned UsedJobs = 0;
  for (int Run = 0; Run < Runs; ++Run) {
    auto Parallel = Catalogue(Root);
    rw::TProbePass Pass(*Parallel);
    Pass.SetJobs(Jobs);
    UsedJobs = Pass.Jobs();
    Start = std::chrono::steady_clock::now();
    Pass.Run();
    ParallelTime += Seconds(Start);
    const TTable Got = Table(*Parallel);
    bool Same = true;
    for (size_t I = 0; I < Expected.size(); ++I)
      for (size_t F = 0; F < Expected[I].size(); ++F)
        if (!Skipped[I] && (Random[I][F] ? Got[I][F].empty() != Expected[I][F].empty()
                                         : Got[I][F] != Expected[I][F])) {
          Same = false;
          std::printf("run %d differs: %s %s: serial '%s', parallel '%s'\n", Run + 1,
                      Parallel->Engines()[I]->FileName().c_str(), FieldNames[F],
                      Expected[I][F].c_str(), Got[I][F].c_str());
        }
    Equal += Same ? 1 : 0;
  }
  ParallelTime /= Runs;
  std::printf("engines:            %zu\n", Expected.size());
  std::printf("one at a time:      %.2f s\n", SerialTime);
  std::printf("%u at a time:        %.2f s (mean of %d)\n", UsedJobs, ParallelTime, Runs);
  std::printf("ratio serial/parallel: %.2f\n", SerialTime / ParallelTime);
  std::printf("equal catalogues:   %d of %d\n", Equal, Runs);
  std::filesystem::remove_all(Root);
  rw::RemoveProcessTempFolder();
  return Equal == Runs ? 0 : 1;
}
