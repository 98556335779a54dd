// SPDX-License-Identifier: GPL-3.0-or-later
// Many small engines: N folders with one engine each (a small compiled
// engine hard linked under the names of five kinds: UCI only, XBoard only,
// both, silent, failing). Runs the real rookwell-cli cold (a new catalogue)
// and warm (the same folders again), beside a baseline: the same sandboxed
// conversations, XBoard's greeting then UCI's for every engine, held by a
// minimal harness 8 at a time. Prints the times, their ratios, the program's
// processor time per engine start and its peak memory, and whether every
// verdict is right.
//
// Usage: bench_many_engines [ENGINES=1000] [--cli PATH] [--warm RUNS=3]
//                           [--no-baseline] [--root DIR]
// --root keeps the engines' folders in DIR (made when missing) for a later
// run; by default they live in a temporary folder that goes at the end.
#include "services/uSandbox.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using TClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char *Kinds[] = {"uci", "xboard", "both", "silent", "failing"};
constexpr int KindCount = 5;
// The probe's wait for an answer that does not come.
constexpr int SilenceMilliseconds = 500;

double SecondsSince(TClock::time_point AStart) {
  return std::chrono::duration<double>(TClock::now() - AStart).count();
}

double Seconds(const timeval &ATime) {
  return double(ATime.tv_sec) + double(ATime.tv_usec) / 1e6;
}

std::string EnginePath(const std::string &ARoot, int AIndex) {
  char Folder[32];
  std::snprintf(Folder, sizeof(Folder), "e%05d", AIndex);
  return ARoot + "/" + Folder + "/" + Kinds[AIndex % KindCount] + "-" + std::to_string(AIndex);
}

void MakeEngines(const std::string &ARoot, int ACount) {
  for (int I = 0; I < ACount; ++I) {
    const fs::path Path = EnginePath(ARoot, I);
    if (fs::exists(Path))
      continue;
    fs::create_directories(Path.parent_path());
    fs::create_hard_link(RW_SMALL_ENGINE, Path);
  }
}

// --- the baseline -------------------------------------------------------------

// One engine's conversation over pipes, as little as it takes.
class TConversation {
public:
  TConversation(const std::vector<std::string> &ACommand, const std::string &AFolder) {
    int In[2], Out[2];
    if (pipe2(In, O_CLOEXEC) != 0 || pipe2(Out, O_CLOEXEC) != 0)
      return;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, In[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // bubblewrap's information about the engine goes nowhere.
    posix_spawn_file_actions_addopen(&Actions, 3, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&Actions, AFolder.c_str());
    std::vector<std::string> Command = ACommand;
    std::vector<char *> Argv;
    for (std::string &Argument : Command)
      Argv.push_back(Argument.data());
    Argv.push_back(nullptr);
    if (posix_spawn(&FPid, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0)
      FPid = 0;
    posix_spawn_file_actions_destroy(&Actions);
    close(In[0]);
    close(Out[1]);
    FInput = In[1];
    FOutput = Out[0];
  }
  ~TConversation() {
    close(FInput);
    close(FOutput);
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }

  void Send(const std::string &AText) {
    if (write(FInput, AText.data(), AText.size()) < 0)
      FEnded = true;
  }
  // Waits for a line that starts with APrefix; false after the silence or
  // the end of the output.
  bool Expect(const std::string &APrefix) {
    for (;;) {
      for (size_t LineEnd; (LineEnd = FPending.find('\n')) != std::string::npos;) {
        const std::string Line = FPending.substr(0, LineEnd);
        FPending.erase(0, LineEnd + 1);
        if (Line.starts_with(APrefix))
          return true;
      }
      if (FEnded)
        return false;
      pollfd Poll{FOutput, POLLIN, 0};
      if (poll(&Poll, 1, SilenceMilliseconds) <= 0)
        return false;
      char Buffer[4096];
      const ssize_t Count = read(FOutput, Buffer, sizeof(Buffer));
      if (Count <= 0)
        FEnded = true;
      else
        FPending.append(Buffer, size_t(Count));
    }
  }
  // "quit", then at most a second for the end.
  void Quit() {
    Send("quit\n");
    for (int Look = 0; Look < 1000 && FPid > 0; ++Look) {
      if (waitpid(FPid, nullptr, WNOHANG) == FPid)
        FPid = 0;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

private:
  pid_t FPid = 0;
  int FInput = -1;
  int FOutput = -1;
  bool FEnded = false;
  std::string FPending;
};

void XBoardConversation(const std::vector<std::string> &ACommand, const std::string &AFolder) {
  TConversation Engine(ACommand, AFolder);
  Engine.Send("xboard\nprotover 2\n");
  if (Engine.Expect("feature") && (Engine.Send("new\npost\nsd 1\ngo\n"), Engine.Expect("move ")))
    if (Engine.Send("new\nsd 2\ngo\n"), Engine.Expect("move "))
      Engine.Send("?\n");
  Engine.Quit();
}

void UciConversation(const std::vector<std::string> &ACommand, const std::string &AFolder) {
  TConversation Engine(ACommand, AFolder);
  Engine.Send("uci\nisready\n");
  if (Engine.Expect("readyok") &&
      (Engine.Send("position startpos\ngo depth 1\n"), Engine.Expect("bestmove")))
    if (Engine.Send("stop\nposition startpos\ngo depth 2\n"), Engine.Expect("bestmove"))
      Engine.Send("stop\n");
  Engine.Quit();
}

double RunBaseline(const std::string &ARoot, int ACount) {
  const std::string Sandbox = rw::SandboxProgram();
  std::atomic<int> Next{0};
  const TClock::time_point Start = TClock::now();
  std::vector<std::thread> Workers;
  for (int Worker = 0; Worker < 8; ++Worker)
    Workers.emplace_back([&] {
      for (int I; (I = Next.fetch_add(1)) < ACount;) {
        const std::string Path = EnginePath(ARoot, I);
        const std::string Folder = fs::path(Path).parent_path().string();
        const std::vector<std::string> Command =
            Sandbox.empty() ? std::vector<std::string>{Path}
                            : rw::SandboxedCommand(Sandbox, Path, {Path}, Folder, 3);
        XBoardConversation(Command, Folder);
        UciConversation(Command, Folder);
      }
    });
  for (std::thread &Worker : Workers)
    Worker.join();
  return SecondsSince(Start);
}

// --- rookwell-cli -------------------------------------------------------------

struct TRun {
  bool Ok = false;
  double Wall = 0;
  double User = 0;
  double System = 0;
  // Of the program alone, without the engines and bubblewrap.
  double OwnUser = 0;
  double OwnSystem = 0;
  long PeakKB = 0;
};

TRun RunCli(const std::string &ACli, const std::vector<std::string> &AArgs,
            const std::string &AOutput) {
  std::vector<std::string> Args{ACli};
  Args.insert(Args.end(), AArgs.begin(), AArgs.end());
  std::vector<char *> Argv;
  for (std::string &Arg : Args)
    Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, AOutput.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  TRun Result;
  const TClock::time_point Start = TClock::now();
  pid_t Pid = 0;
  int Status = 0;
  rusage Usage{};
  const bool Started = posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&Actions);
  if (!Started)
    return Result;
  // The program's own processor time, without its children's (bubblewrap,
  // the engines), as last seen before its end.
  const std::string StatPath = "/proc/" + std::to_string(Pid) + "/stat";
  const double Tick = double(sysconf(_SC_CLK_TCK));
  pid_t Ended = 0;
  while ((Ended = wait4(Pid, &Status, WNOHANG, &Usage)) == 0) {
    std::ifstream Stat(StatPath);
    std::string Text((std::istreambuf_iterator<char>(Stat)), std::istreambuf_iterator<char>());
    // Fields 14 and 15 follow the command name's closing parenthesis.
    std::istringstream Fields(Text.substr(Text.rfind(')') + 2));
    std::string Field;
    for (int Number = 3; Number <= 15 && Fields >> Field; ++Number)
      if (Number == 14)
        Result.OwnUser = double(std::atoll(Field.c_str())) / Tick;
      else if (Number == 15)
        Result.OwnSystem = double(std::atoll(Field.c_str())) / Tick;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (Ended != Pid)
    return Result;
  Result.Wall = SecondsSince(Start);
  Result.Ok = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
  Result.User = Seconds(Usage.ru_utime);
  Result.System = Seconds(Usage.ru_stime);
  Result.PeakKB = Usage.ru_maxrss;
  return Result;
}

// What each kind must come out as: its protocols and its status.
struct TVerdict {
  std::vector<std::string> Protocols;
  std::string Status;
};

TVerdict Expected(int AKind) {
  switch (AKind) {
  case 0:
    return {{"UCI"}, "OK"};
  case 1:
    return {{"XBoard"}, "OK"};
  case 2:
    return {{"XBoard", "UCI"}, "OK"};
  case 3:
    return {{}, "No answer in XBoard or UCI"};
  default:
    return {{}, "Exited with code 3 before answering"};
  }
}

// The number of engines whose verdict is wrong or missing; the first few
// are shown.
int WrongVerdicts(const std::string &ARoot, int ACount, const std::string &AOutput) {
  std::map<std::string, TVerdict> Found;
  std::ifstream Lines(AOutput);
  for (std::string Line; std::getline(Lines, Line);) {
    const nlohmann::json Row = nlohmann::json::parse(Line, nullptr, false);
    if (Row.is_discarded() || !Row.contains("FileName"))
      continue;
    TVerdict Verdict;
    if (Row.contains("SupportedProtocols") && Row["SupportedProtocols"].is_array())
      for (const auto &Protocol : Row["SupportedProtocols"])
        Verdict.Protocols.push_back(Protocol.get<std::string>());
    Verdict.Status = Row.value("Status", "");
    Found[Row["FileName"].get<std::string>()] = Verdict;
  }
  int Wrong = 0;
  for (int I = 0; I < ACount; ++I) {
    const std::string Path = EnginePath(ARoot, I);
    const TVerdict Want = Expected(I % KindCount);
    const auto It = Found.find(Path);
    if (It != Found.end() && It->second.Protocols == Want.Protocols &&
        It->second.Status == Want.Status)
      continue;
    if (++Wrong <= 5)
      std::printf("  wrong: %s: %s\n", Path.c_str(),
                  It == Found.end() ? "missing" : It->second.Status.c_str());
  }
  return Wrong;
}

} // namespace

int main(int argc, char **argv) {
  // The baseline writes to engines that may have gone: EPIPE, not the end.
  std::signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int Count = 1000;
  int WarmRuns = 3;
  bool Baseline = true;
  std::string Cli = RW_CLI_PATH;
  std::string Root;
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg == "--cli" && I + 1 < argc)
      Cli = argv[++I];
    else if (Arg == "--warm" && I + 1 < argc)
      WarmRuns = std::atoi(argv[++I]);
    else if (Arg == "--root" && I + 1 < argc)
      Root = argv[++I];
    else if (Arg == "--no-baseline")
      Baseline = false;
    else if (std::atoi(Arg.c_str()) > 0)
      Count = std::atoi(Arg.c_str());
    else {
      std::fprintf(stderr,
                   "Usage: %s [ENGINES] [--cli PATH] [--warm RUNS] [--no-baseline] "
                   "[--root DIR]\n",
                   argv[0]);
      return 2;
    }
  }
  const fs::path Work =
      fs::temp_directory_path() / ("bench_many_engines." + std::to_string(getpid()));
  fs::create_directories(Work);
  if (Root.empty())
    Root = (Work / "engines").string();
  fs::create_directories(Root);
  // A catalogue and settings of the bench's own, new for the cold run.
  setenv("XDG_DATA_HOME", (Work / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (Work / "config").c_str(), 1);

  MakeEngines(Root, Count);
  std::printf("%d engines (%d of each kind: UCI, XBoard, both, silent, failing) in %s\n", Count,
              Count / KindCount, Root.c_str());
  const std::string Sandbox = rw::SandboxProgram();
  std::printf("sandbox: %s\n", Sandbox.empty() ? "none" : Sandbox.c_str());

  double BaselineSeconds = 0;
  if (Baseline) {
    BaselineSeconds = RunBaseline(Root, Count);
    std::printf("baseline (the same conversations, 8 at a time): %8.2f s\n", BaselineSeconds);
  }

  const std::string Output = (Work / "catalogue.jsonl").string();
  const std::vector<std::string> Scan{"scan", Root, "--format", "jsonl"};
  const TRun Cold = RunCli(Cli, Scan, Output);
  const int Wrong = Cold.Ok ? WrongVerdicts(Root, Count, Output) : Count;
  // Every engine is started twice (XBoard's greeting, then UCI's), failing
  // ones too.
  const double Starts = 2.0 * Count;
  std::printf("rookwell-cli cold:                              %8.2f s", Cold.Wall);
  if (Baseline)
    std::printf("  (%.2fx the baseline)", Cold.Wall / BaselineSeconds);
  std::printf("\n  processor, the program alone: user %.2f s + system %.2f s = %.2f ms per engine "
              "start\n",
              Cold.OwnUser, Cold.OwnSystem, 1000 * (Cold.OwnUser + Cold.OwnSystem) / Starts);
  std::printf("  with bubblewrap and the engines: user %.2f s + system %.2f s = %.2f ms per engine "
              "start\n",
              Cold.User, Cold.System, 1000 * (Cold.User + Cold.System) / Starts);
  std::printf("  peak memory: %.1f MB\n", double(Cold.PeakKB) / 1024);
  std::printf("  verdicts: %s (%d wrong of %d)\n", Wrong == 0 ? "all right" : "WRONG", Wrong,
              Count);

  std::vector<double> Warm;
  long WarmPeakKB = 0;
  for (int I = 0; I < WarmRuns; ++I) {
    const TRun Run = RunCli(Cli, Scan, Output);
    if (!Run.Ok) {
      std::printf("rookwell-cli warm run failed\n");
      break;
    }
    Warm.push_back(Run.Wall);
    WarmPeakKB = std::max(WarmPeakKB, Run.PeakKB);
  }
  int WarmWrong = 0;
  if (!Warm.empty()) {
    // In order: the first warm scan probes the failed engines once more
    // (a failure seen once is not yet a verdict); later ones start nothing.
    std::printf("rookwell-cli warm runs in order:  ");
    for (double Seconds : Warm)
      std::printf(" %.2f s", Seconds);
    std::printf("\n");
    std::sort(Warm.begin(), Warm.end());
    std::printf("rookwell-cli warm (median of %zu):               %8.2f s  peak memory %.1f MB\n",
                Warm.size(), Warm[Warm.size() / 2], double(WarmPeakKB) / 1024);
    WarmWrong = WrongVerdicts(Root, Count, Output);
    std::printf("  verdicts: %s (%d wrong of %d)\n", WarmWrong == 0 ? "all right" : "WRONG",
                WarmWrong, Count);
  }
  std::error_code Ignored;
  fs::remove_all(Work, Ignored);
  return Cold.Ok && Wrong == 0 && WarmWrong == 0 ? 0 : 1;
}
