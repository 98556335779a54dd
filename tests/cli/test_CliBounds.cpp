// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/uScriptedEngine.h"
#include "support/uTempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using rw::test::MakeScriptedEngine;
using rw::test::TTempDir;

namespace {

struct TMeasuredRun {
  int Code = -1;
  // The larger of the program's own peak resident memory and that of any
  // child it reaped, in KiB: the scripted engines stay at a few MiB, so a
  // large figure is the program's.
  long PeakKiB = 0;
  std::string Out;
};

// Runs the real program as a child of its own with its program log in
// AState, and takes its peak memory from wait4.
TMeasuredRun RunCliMeasured(const std::vector<std::string> &AArgs, const TTempDir &AState) {
  std::vector<std::string> Args{RW_CLI_PATH};
  Args.insert(Args.end(), AArgs.begin(), AArgs.end());
  std::vector<char *> Argv;
  for (std::string &Arg : Args)
    Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  // Built before the fork: the child only opens files and starts the program.
  // The program log takes its usual level, whatever the caller's says.
  std::vector<std::string> Environment{"XDG_STATE_HOME=" + AState / "state"};
  for (char **Variable = environ; *Variable != nullptr; ++Variable)
    if (const std::string_view Text = *Variable;
        !Text.starts_with("XDG_STATE_HOME=") && !Text.starts_with("LoggingLevel="))
      Environment.emplace_back(Text);
  std::vector<char *> Envp;
  for (std::string &Variable : Environment)
    Envp.push_back(Variable.data());
  Envp.push_back(nullptr);
  const std::string OutPath = AState / "out";

  TMeasuredRun Result;
  const pid_t Pid = fork();
  if (Pid == 0) {
    const int Out = open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int Null = open("/dev/null", O_RDWR);
    if (Out < 0 || Null < 0 || dup2(Null, STDIN_FILENO) < 0 || dup2(Out, STDOUT_FILENO) < 0 ||
        dup2(Null, STDERR_FILENO) < 0)
      _exit(126);
    execve(Argv[0], Argv.data(), Envp.data());
    _exit(127);
  }
  if (Pid < 0)
    return Result;
  int Status = 0;
  rusage Usage{};
  if (wait4(Pid, &Status, 0, &Usage) != Pid)
    return Result;
  Result.Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  Result.PeakKiB = Usage.ru_maxrss;
  TTempDir::ReadFile(OutPath, Result.Out);
  return Result;
}

// The program log of a run: the one file below the state folder.
std::string ProgramLog(const TTempDir &AState) {
  for (const auto &Entry : std::filesystem::recursive_directory_iterator(AState / "state"))
    if (Entry.is_regular_file()) {
      std::string Text;
      TTempDir::ReadFile(Entry.path().string(), Text);
      return Text;
    }
  return {};
}

size_t CountOf(const std::string &AText, const std::string &APart) {
  size_t Count = 0;
  for (size_t At = AText.find(APart); At != std::string::npos; At = AText.find(APart, At + 1))
    ++Count;
  return Count;
}

std::string UciEngineScript(const std::string &AName, const std::string &AOnUci,
                            const std::string &AOnGo) {
  return "on uci\n" + AOnUci + "  say id name " + AName +
         "\n"
         "  say uciok\n"
         "on isready\n"
         "  say readyok\n"
         "on go*\n" +
         AOnGo + "  say bestmove g1f3\n";
}

} // namespace

// Each engine offers far more than the program may keep: an endless line of
// bytes that are no text (each grows threefold when decoded), a search that
// reports long variations without end, and nonsense words for the program log.
// The program takes in what it can within its time limits, which is still
// more than the memory bound.
TEST(CliBounds, ScanMemoryStaysBoundedWhateverTheEnginesPrint) {
  TTempDir Root, State;
  std::string Moves;
  for (int I = 0; I < 75; ++I)
    Moves += " g1f3 g8f6 c2c4 e7e6";
  const std::string Endless =
      MakeScriptedEngine(Root, "endless",
                         UciEngineScript("Endless", "  flood-raw 1000000 \xFF\n  say\n",
                                         "  flood-raw 200000000 \xFF\n  say\n"));
  MakeScriptedEngine(
      Root, "pvflood",
      UciEngineScript("PvFlood", "", "  flood 200000000 info depth 1 nodes 10 pv" + Moves + "\n"));
  const std::string Chatty = MakeScriptedEngine(
      Root, "chatty", UciEngineScript("Chatty", "", "  flood 50000000 hello world\n"));
  MakeScriptedEngine(Root, "quiet", UciEngineScript("Quiet", "", "  say quietword\n"));

  const TMeasuredRun Run = RunCliMeasured({"scan", Root.Path(), "--format", "json"}, State);
  ASSERT_EQ(Run.Code, 0) << Run.Out;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A sanitizer's shadow memory and quarantine are not the program's.
  EXPECT_LT(Run.PeakKiB, 100L * 1000 * 1000 / 1024) << "KiB at the peak";
#endif

  std::map<std::string, nlohmann::json> ByName;
  for (const nlohmann::json &Item : nlohmann::json::parse(Run.Out))
    ByName[Item["Name"]] = Item;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The conversation went on after a line that was cut. (Under a sanitizer
  // the reader can take longer for the first megabyte than the engine's
  // silence allowance, which the engine spends blocked on the full pipe.)
  EXPECT_EQ(ByName.count("Endless"), 1u);
#endif
  ASSERT_EQ(ByName.count("PvFlood"), 1u);
  EXPECT_EQ(ByName["PvFlood"]["Depth1Moves"], "g1f3");
  EXPECT_EQ(ByName["PvFlood"]["Depth1Nodes"], 10);
  EXPECT_EQ(ByName.count("Chatty"), 1u);

  // Every engine still has its say in the program log, and one cannot fill it.
  const std::string Log = ProgramLog(State);
  EXPECT_LT(Log.size(), 1000000u);
  EXPECT_GE(CountOf(Log, "Unknown command 'quietword'"), 1u);
  EXPECT_EQ(CountOf(Log, "Further warnings from " + Chatty + " are not logged."), 1u);
  EXPECT_EQ(CountOf(Log, "Unknown command 'hello'") + CountOf(Log, "Unknown command 'world'"), 20u);
  // Two lines were cut, and that is said once.
  EXPECT_EQ(CountOf(Log, "An output line of " + Endless + " was longer than"), 1u);
}

// A probe may start an engine more than once (a second try after a crash, a
// run on one processor). What the engine floods the program log with is
// limited for the probe, not for each start, however many starts it took.
TEST(CliBounds, AnEngineStartedAgainDoesNotSayItsFloodAgain) {
  TTempDir Root, State;
  std::string Nonsense;
  for (int I = 0; I < 30; ++I)
    Nonsense += "  say nonsense" + std::to_string(I) + "\n";
  const std::string Crasher = MakeScriptedEngine(Root, "crasher",
                                                 "on uci\n"
                                                 "  flood-raw 1100000 x\n"
                                                 "  say\n"
                                                 "  say id name Crasher\n"
                                                 "  say uciok\n"
                                                 "on isready\n"
                                                 "  say readyok\n"
                                                 "on go*\n" +
                                                     Nonsense + "  exit 3\n");

  const TMeasuredRun Run = RunCliMeasured({"scan", Root.Path(), "--format", "json"}, State);
  ASSERT_EQ(Run.Code, 0) << Run.Out;
  const std::string Log = ProgramLog(State);
  // It was started twice for UCI: the crash is tried once more.
  EXPECT_NE(Run.Out.find("Exited with code 3"), std::string::npos) << Run.Out;
  EXPECT_EQ(CountOf(Log, "Abort waiting for best move"), 2u) << Log;
  EXPECT_EQ(CountOf(Log, "An output line of " + Crasher + " was longer than"), 1u) << Log;
  EXPECT_EQ(CountOf(Log, "Further warnings from " + Crasher + " are not logged."), 1u) << Log;
  EXPECT_EQ(CountOf(Log, "Unknown command 'nonsense"), 20u) << Log;
}
