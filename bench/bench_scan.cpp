// Times the catalogue scan of a generated tree of 100,000 files in 10,000
// folders beside find(1) looking for the same files, in one run, and prints
// the ratio. Usage: bench_scan [TREE_FOLDER] [ROUNDS]
// The tree is made once and reused when TREE_FOLDER already holds it.
#include "catalogue/uRookwell.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

constexpr int TopFolders = 100, SubFolders = 100, FilesPerFolder = 10;

void WriteFile(const std::string &APath, const std::string &AContent, mode_t AMode) {
  std::ofstream(APath, std::ios::binary) << AContent;
  chmod(APath.c_str(), AMode);
}

// Per folder: one Windows engine, every tenth folder a Linux engine, the rest data.
void MakeTree(const std::string &ARoot) {
  const std::string Elf = std::string("\x7F" "ELF", 4);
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
  WriteFile(ARoot + "/.complete", "", 0644);
}

double Seconds(std::chrono::steady_clock::time_point AStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

double TimeScan(const std::string &ARoot, size_t &ACount) {
  auto Start = std::chrono::steady_clock::now();
  rw::TRookwell Catalogue;
  Catalogue.SetRootDirectory(ARoot + "/");
  Catalogue.ScanDirectory();
  ACount = Catalogue.Engines().size();
  return Seconds(Start);
}

double TimeFind(const std::string &ARoot) {
  std::vector<std::string> Args = {"find", ARoot, "-type", "f", "(", "-iname", "*.exe",
                                   "-o", "-perm", "/111", ")"};
  std::vector<char *> Argv;
  for (std::string &Arg : Args)
    Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  auto Start = std::chrono::steady_clock::now();
  pid_t Pid;
  if (posix_spawnp(&Pid, "find", &Actions, nullptr, Argv.data(), environ) != 0) {
    std::perror("find");
    std::exit(1);
  }
  int Status;
  waitpid(Pid, &Status, 0);
  double Result = Seconds(Start);
  posix_spawn_file_actions_destroy(&Actions);
  return Result;
}

double Median(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  return AValues[AValues.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  std::string Root = argc > 1 ? argv[1] : "/tmp/rookwell-bench-tree";
  int Rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  if (!std::filesystem::exists(Root + "/.complete")) {
    std::printf("Making the tree in %s ...\n", Root.c_str());
    std::filesystem::remove_all(Root);
    MakeTree(Root);
  }
  size_t Count = 0;
  TimeScan(Root, Count); // warm the caches for both
  TimeFind(Root);
  std::vector<double> Scan, Find;
  for (int I = 0; I < Rounds; ++I) { // interleaved, so both see the same machine load
    Scan.push_back(TimeScan(Root, Count));
    Find.push_back(TimeFind(Root));
  }
  double ScanMedian = Median(Scan), FindMedian = Median(Find);
  std::printf("engines found:  %zu\n", Count);
  std::printf("scan (median):  %.3f s\n", ScanMedian);
  std::printf("find (median):  %.3f s\n", FindMedian);
  std::printf("ratio scan/find: %.2f\n", ScanMedian / FindMedian);
  return 0;
}
