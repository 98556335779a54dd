// SPDX-License-Identifier: GPL-3.0-or-later
// Times `rookwell-cli scan --no-probe --format csv` end to end (listing,
// version reading, data sizes, output to /dev/null) beside find(1) looking
// for the same files, on two generated trees, and prints the ratios:
//   tree: 100,000 files in 10,000 folders, 11,000 engines among them;
//   flat: one folder of 3,000 engines and 3,000 data files.
// Usage: bench_scan [FOLDER] [ROUNDS]
// The trees are made once under FOLDER and reused by later runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

const std::string Elf = std::string("\x7F"
                                    "ELF\x02\x01\x01",
                                    7) +
                        std::string(57, '\0');

void WriteFile(const std::string &APath, const std::string &AContent, mode_t AMode) {
  std::ofstream(APath, std::ios::binary) << AContent;
  chmod(APath.c_str(), AMode);
}

// Per folder: one Windows engine, every tenth folder a Linux engine, the rest data.
void MakeTree(const std::string &ARoot) {
  constexpr int TopFolders = 100, SubFolders = 100, FilesPerFolder = 10;
  for (int T = 0; T < TopFolders; ++T) {
    for (int S = 0; S < SubFolders; ++S) {
      std::string Folder = ARoot + "/e" + std::to_string(T) + "/v" + std::to_string(S);
      std::filesystem::create_directories(Folder);
      WriteFile(Folder + "/engine.exe", "MZ", 0644);
      int First = 1;
      if (S % 10 == 0) {
        WriteFile(Folder + "/engine", Elf, 0755);
        First = 2;
      }
      for (int F = First; F < FilesPerFolder; ++F)
        WriteFile(Folder + "/data" + std::to_string(F) + ".bin", "", 0644);
    }
  }
}

// One folder: half the engines ELF executables, half ".exe" files, and as
// many data files, every tenth with an execute bit but no executable start.
void MakeFlat(const std::string &ARoot) {
  constexpr int Engines = 3000, DataFiles = 3000;
  std::filesystem::create_directories(ARoot);
  for (int I = 0; I < Engines; ++I) {
    if (I % 2 == 0)
      WriteFile(ARoot + "/engine" + std::to_string(I), Elf, 0755);
    else
      WriteFile(ARoot + "/engine" + std::to_string(I) + ".exe", "MZ", 0644);
  }
  for (int I = 0; I < DataFiles; ++I)
    WriteFile(ARoot + "/book" + std::to_string(I) + ".bin", std::string(I % 97, 'x'),
              I % 10 == 0 ? 0755 : 0644);
}

void Ensure(const std::string &ARoot, void (*AMake)(const std::string &)) {
  if (std::filesystem::exists(ARoot + "/.complete"))
    return;
  std::printf("Making %s ...\n", ARoot.c_str());
  std::filesystem::remove_all(ARoot);
  AMake(ARoot);
  WriteFile(ARoot + "/.complete", "", 0644);
}

double Seconds(std::chrono::steady_clock::time_point AStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// Runs AArgs with its output to AOutput and returns the wall time; a
// failing command ends the benchmark.
double TimeCommand(std::vector<std::string> AArgs, const std::string &AOutput = "/dev/null") {
  std::vector<char *> Argv;
  for (std::string &Arg : AArgs)
    Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, AOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  const auto Start = std::chrono::steady_clock::now();
  pid_t Pid;
  int Status = 0;
  if (posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0 ||
      waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
    std::fprintf(stderr, "%s failed\n", Argv[0]);
    std::exit(1);
  }
  const double Result = Seconds(Start);
  posix_spawn_file_actions_destroy(&Actions);
  return Result;
}

std::vector<std::string> ScanCommand(const std::string &ARoot) {
  return {RW_CLI, "scan", ARoot, "--no-probe", "--format", "csv"};
}

std::vector<std::string> FindCommand(const std::string &ARoot) {
  return {"find", ARoot, "-type", "f", "(", "-iname", "*.exe", "-o", "-perm", "/111", ")"};
}

size_t LineCount(const std::string &APath) {
  std::ifstream In(APath);
  return size_t(
      std::count(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>(), '\n'));
}

double Median(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  return AValues[AValues.size() / 2];
}

void Compare(const std::string &ATitle, const std::string &ARoot, const std::string &AFolder,
             int ARounds) {
  // Warms the file cache for both, and counts the engines the scan lists.
  const std::string Listing = AFolder + "/listing.csv";
  TimeCommand(ScanCommand(ARoot), Listing);
  TimeCommand(FindCommand(ARoot));
  std::vector<double> Scan, Find;
  for (int I = 0; I < ARounds; ++I) { // interleaved, so both see the same machine load
    Scan.push_back(TimeCommand(ScanCommand(ARoot)));
    Find.push_back(TimeCommand(FindCommand(ARoot)));
  }
  const double ScanMedian = Median(Scan), FindMedian = Median(Find);
  std::printf("%s: %zu engines; scan %.3f s, find %.3f s (medians); ratio scan/find %.2f\n",
              ATitle.c_str(), LineCount(Listing) - 1, ScanMedian, FindMedian,
              ScanMedian / FindMedian);
}

} // namespace

int main(int argc, char **argv) {
  const std::string Folder = argc > 1 ? argv[1] : "/tmp/rookwell-bench-scan";
  const int Rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  Ensure(Folder + "/tree", MakeTree);
  Ensure(Folder + "/flat", MakeFlat);
  // The program's settings and log stay beside the trees, not in the home folder.
  setenv("XDG_CONFIG_HOME", (Folder + "/config").c_str(), 1);
  setenv("XDG_STATE_HOME", (Folder + "/state").c_str(), 1);
  std::fflush(stdout);
  Compare("tree", Folder + "/tree", Folder, Rounds);
  std::fflush(stdout);
  Compare("flat", Folder + "/flat", Folder, Rounds);
  return 0;
}
