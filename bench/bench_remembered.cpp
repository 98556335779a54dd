// SPDX-License-Identifier: GPL-3.0-or-later
// Times rookwell-cli's scans with the remembered catalogue: a cold scan that
// probes every engine, then warm scans of the same unchanged folders, which
// start nothing. Two sets: ENGINES generated scripted engines (default 500),
// each in a folder of its own with a data file, and Debian's engines in
// /usr/games when they are there. Prints each time and the cold/warm ratio.
//
// Usage: bench_remembered [ENGINES] [WARM_RUNS]
// The catalogue lives in a temporary XDG_DATA_HOME of its own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::string UciScript(int AIndex) {
  return "on uci\n  say id name Generated " + std::to_string(AIndex) +
         "\n  say option name Hash type spin default 16 min 1 max 4096\n  say uciok\n"
         "on isready\n  say readyok\non go*\n  say info depth 1 nodes 20 pv e2e4\n"
         "  say bestmove e2e4\n"
         "on protover*\n  say feature myname=\"Generated\" done=1\n";
}

void MakeSet(const std::string &ARoot, int ACount) {
  for (int I = 0; I < ACount; ++I) {
    const std::string Folder = ARoot + "/engine" + std::to_string(I);
    std::filesystem::create_directories(Folder);
    const std::string Path = Folder + "/engine" + std::to_string(I);
    std::filesystem::create_symlink(RW_SCRIPTED_ENGINE, Path);
    std::ofstream(Path + ".script") << UciScript(I);
    std::ofstream(Folder + "/book.bin") << std::string(size_t(1000 + I), 'b');
  }
}

// Runs rookwell-cli with AArgs, output to /dev/null; returns the seconds it
// took, or a negative value when it failed.
double TimeCli(const std::vector<std::string> &AArgs) {
  std::vector<std::string> Args{RW_CLI_PATH};
  Args.insert(Args.end(), AArgs.begin(), AArgs.end());
  std::vector<char *> Argv;
  for (std::string &Arg : Args)
    Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto Start = std::chrono::steady_clock::now();
  pid_t Pid = 0;
  int Status = 0;
  const bool Started = posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&Actions);
  if (!Started || waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status) ||
      WEXITSTATUS(Status) != 0)
    return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

double Median(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  return AValues[AValues.size() / 2];
}

// A cold scan of ARoot, then AWarmRuns warm ones; false when one failed.
bool Bench(const char *ATitle, const std::string &ARoot, int AWarmRuns) {
  const std::vector<std::string> Scan{"scan", ARoot, "--format", "csv"};
  const double Cold = TimeCli(Scan);
  std::vector<double> Warm;
  for (int I = 0; I < AWarmRuns; ++I)
    Warm.push_back(TimeCli(Scan));
  const double List = TimeCli({"list", ARoot, "--format", "csv"});
  if (Cold < 0 || *std::min_element(Warm.begin(), Warm.end()) < 0 || List < 0) {
    std::printf("%s: a scan failed\n", ATitle);
    return false;
  }
  const double WarmMedian = Median(Warm);
  std::printf("%-28s cold %8.3f s   warm %6.3f s (median of %d)   list %6.3f s   cold/warm %6.1f\n",
              ATitle, Cold, WarmMedian, AWarmRuns, List, Cold / WarmMedian);
  return true;
}

} // namespace

int main(int AArgc, char **AArgv) {
  const int Engines = AArgc > 1 ? std::atoi(AArgv[1]) : 500;
  const int WarmRuns = AArgc > 2 ? std::max(1, std::atoi(AArgv[2])) : 5;
  char Template[] = "/tmp/rookwell-bench-remembered-XXXXXX";
  if (mkdtemp(Template) == nullptr)
    return 1;
  const std::string Work = Template;
  setenv("XDG_DATA_HOME", (Work + "/data").c_str(), 1);
  setenv("XDG_STATE_HOME", (Work + "/state").c_str(), 1);
  MakeSet(Work + "/engines", Engines);

  bool Ok = Bench((std::to_string(Engines) + " generated engines").c_str(), Work + "/engines",
                  WarmRuns);
  if (std::filesystem::exists("/usr/games/stockfish"))
    Ok = Bench("/usr/games", "/usr/games", WarmRuns) && Ok;
  std::filesystem::remove_all(Work);
  return Ok ? 0 : 1;
}
