// SPDX-License-Identifier: GPL-3.0-or-later
// Engines that flood, crash, hide behind wrappers or will not quit: every
// conversation still ends by its time-outs, and nothing it started is left
// running.
#include "engine/uEngineExceptions.h"
#include "engine/uExternalEngine.h"
#include "engine/uUCI.h"
#include "uEngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace rw {
namespace {

using test::QuickUCIScript;
using test::TProgramLog;
using test::TScriptedConversation;
using test::TScriptedEngine;
using test::TTempDir;

using TClock = std::chrono::steady_clock;

const std::string ReadyTimeOutEnd = " ms), no \"uciok\" or \"feature done=1\" response found.";

// Polls until the condition holds; false after a deadline far beyond what
// any of these engines needs, so that only a hang fails.
template <class F>
bool Eventually(F ACondition, std::chrono::seconds ADeadline = std::chrono::seconds(60)) {
  const auto Start = TClock::now();
  while (!ACondition()) {
    if (TClock::now() - Start > ADeadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One line of the process table.
struct TProcess {
  pid_t Pid = 0;
  pid_t Parent = 0;
  pid_t Group = 0;
  char State = '?';
  std::string Argv0;
};

std::vector<TProcess> ProcessTable() {
  std::vector<TProcess> Result;
  DIR *Proc = opendir("/proc");
  if (Proc == nullptr)
    return Result;
  while (dirent *Entry = readdir(Proc)) {
    const std::string Name = Entry->d_name;
    if (Name.empty() || Name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream StatFile("/proc/" + Name + "/stat");
    std::string Stat;
    std::getline(StatFile, Stat);
    // The command name in parentheses may hold blanks and parentheses itself.
    const size_t Close = Stat.rfind(')');
    if (Close == std::string::npos)
      continue;
    TProcess Process;
    Process.Pid = std::stoi(Name);
    std::istringstream Fields(Stat.substr(Close + 1));
    Fields >> Process.State >> Process.Parent >> Process.Group;
    std::ifstream CommandLine("/proc/" + Name + "/cmdline", std::ios::binary);
    std::getline(CommandLine, Process.Argv0, '\0');
    Result.push_back(Process);
  }
  closedir(Proc);
  return Result;
}

// Our running child that was started as AArgv0; 0 when there is none.
// A child started with vfork lets us go on while its exec is still setting
// up the new program's arguments: its command line shows a moment later.
pid_t RunningChild(const std::string &AArgv0) {
  pid_t Result = 0;
  Eventually(
      [&] {
        for (const TProcess &Process : ProcessTable())
          if (Process.Parent == getpid() && Process.Argv0 == AArgv0 && Process.State != 'Z')
            Result = Process.Pid;
        return Result != 0;
      },
      std::chrono::seconds(10));
  return Result;
}

// Nothing of the engine's process group runs any more, and the engine is not
// left to us as an unreaped child. A killed grandchild may stay a zombie when
// nobody reaps orphans; it runs no more either.
bool GroupGone(pid_t AGroup) {
  for (const TProcess &Process : ProcessTable()) {
    if (Process.Group == AGroup && Process.State != 'Z')
      return false;
    if (Process.Pid == AGroup && Process.Parent == getpid())
      return false;
  }
  return true;
}

// A killed process vanishes within moments; one still there after seconds
// was left running.
bool GroupEnds(pid_t AGroup) {
  return Eventually([&] { return GroupGone(AGroup); }, std::chrono::seconds(10));
}

std::string GroupMembers(pid_t AGroup) {
  std::string Result;
  for (const TProcess &Process : ProcessTable())
    if (Process.Group == AGroup)
      Result += std::to_string(Process.Pid) + " " + Process.State + " " + Process.Argv0 + "; ";
  return Result;
}

// The peak resident memory of this process since the last ResetPeakMemory.
uint64_t PeakMemory() {
  std::ifstream Status("/proc/self/status");
  for (std::string Line; std::getline(Status, Line);)
    if (Line.starts_with("VmHWM:"))
      return std::stoull(Line.substr(6)) * 1024;
  return 0;
}

bool ResetPeakMemory() {
  std::ofstream ClearRefs("/proc/self/clear_refs");
  ClearRefs << "5";
  ClearRefs.flush();
  return static_cast<bool>(ClearRefs);
}

// Counts what arrives without keeping it, as a flood must not be kept.
class TCountingLogger : public TDateTimeLogger {
public:
  using TDateTimeLogger::Add;
  void Add(TDateTime, const std::string &ALine, TMessageLevel) override {
    const std::string_view Mark = "Engine->: ";
    if (ALine.starts_with(Mark)) {
      Lines.fetch_add(1);
      Bytes.fetch_add(ALine.size() - Mark.size() + 1); // and its line end
    }
  }
  std::atomic<uint64_t> Lines{0};
  std::atomic<uint64_t> Bytes{0};
};

// The readiness wait of an engine that never gets ready.
std::string ReadinessFailure(TExternalEngine &AEngine) {
  try {
    AEngine.WaitForReady();
  } catch (const ETimeOutException &E) {
    return E.Message();
  }
  return "ready";
}

const std::string QuickGreeting =
    std::string(QuickUCIScript).substr(0, std::string(QuickUCIScript).find("on go*"));

constexpr uint64_t FloodBytes = 100'000'000;

// 100 MB of lines instead of a greeting: every line renews the no-output
// allowance, so the total allowance or, once the flood is over, the no-output
// one ends the wait. Each line is handled and forgotten.
TEST(MisbehavingEngine, FloodOfLinesEndsTheReadinessWaitInBoundedMemory) {
  TScriptedEngine Program("flood", R"(
on uci
  flood 100000000 info string this engine talks and talks but never says uciok
)");
  TCountingLogger Traffic;
  TExternalEngine Engine;
  Engine.SetFileName(Program.Path());
  Engine.SetLogger(&Traffic);
  ASSERT_TRUE(ResetPeakMemory());
  [[maybe_unused]] const uint64_t Before = PeakMemory();
  Engine.Initialize();
  const pid_t Pid = RunningChild(Program.Path());
  ASSERT_NE(Pid, 0);
  Engine.InitializeUCI();
  const std::string Failure = ReadinessFailure(Engine);
  EXPECT_TRUE(Failure == "Total time out (3000" + ReadyTimeOutEnd ||
              Failure == "No output time out (500" + ReadyTimeOutEnd)
      << Failure;
  EXPECT_FALSE(Engine.IsReady());
  // The rest of the flood still passes through the line handler.
  EXPECT_TRUE(Eventually([&] { return Traffic.Bytes.load() >= FloodBytes - 100; },
                         std::chrono::seconds(240)))
      << Traffic.Bytes.load();
  EXPECT_GT(Traffic.Lines.load(), FloodBytes / 100);
#ifndef __SANITIZE_ADDRESS__
  // AddressSanitizer keeps freed blocks in quarantine, so only a plain build
  // can tell a kept flood from memory that was used and given back.
  EXPECT_LT(PeakMemory() - Before, FloodBytes / 4) << "the flood was kept";
#endif
  Engine.Finalize();
  EXPECT_TRUE(GroupEnds(Pid)) << GroupMembers(Pid);
}

// An endless line is no line at all: nothing renews the no-output allowance.
TEST(MisbehavingEngine, EndlessLineIsNoOutput) {
  TScriptedEngine Program("endless", R"(
on uci
  flood-raw 100000000 info string and so on
)");
  TExternalEngine Engine;
  Engine.SetFileName(Program.Path());
  Engine.Initialize();
  const pid_t Pid = RunningChild(Program.Path());
  ASSERT_NE(Pid, 0);
  Engine.InitializeUCI();
  EXPECT_EQ(ReadinessFailure(Engine), "No output time out (500" + ReadyTimeOutEnd);
  Engine.Finalize();
  EXPECT_TRUE(Engine.Terminated());
  EXPECT_TRUE(GroupEnds(Pid)) << GroupMembers(Pid);
}

// An engine that writes to standard error only has said nothing: the
// no-output allowance ends the wait. Its error output is read all the same,
// or it would block on the full pipe and could not hear "quit".
TEST(MisbehavingEngine, StandardErrorOnlyIsNoOutput) {
  TProgramLog ProgramLog(TMessageLevel::mlError);
  TScriptedConversation Conversation("stderr", R"(
on uci
  flood-stderr 4000000 warning: no network file found, playing without it
)");
  TExternalEngine &Engine = Conversation.Engine;
  Engine.Initialize();
  const pid_t Pid = RunningChild(Conversation.Program.Path());
  ASSERT_NE(Pid, 0);
  Engine.InitializeUCI();
  EXPECT_EQ(ReadinessFailure(Engine), "No output time out (500" + ReadyTimeOutEnd);
  EXPECT_TRUE(Conversation.Traffic.Received().empty());
  // Past its error output long ago, the engine hears "quit" and obeys.
  Engine.Finalize();
  EXPECT_TRUE(Engine.Terminated());
  EXPECT_FALSE(ProgramLog.Holds("Forcing close"));
  EXPECT_TRUE(GroupEnds(Pid)) << GroupMembers(Pid);
}

// An engine that dies by a signal in the middle of its search output, in the
// middle of a line: the wait ends with the process, the search keeps what
// arrived, and the conversation closes without forcing anything.
TEST(MisbehavingEngine, CrashInTheMiddleOfASearch) {
  TProgramLog ProgramLog;
  TScriptedConversation Conversation("crash", QuickGreeting + R"(
on go*
  say info depth 1 score cp 12 nodes 30 pv e2e4 e7e5
  tick 100 10 info nodes 40
  raw info depth 2 score cp 1
  kill
)");
  TExternalEngine &Engine = Conversation.Engine;
  Engine.Initialize();
  const pid_t Pid = RunningChild(Conversation.Program.Path());
  ASSERT_NE(Pid, 0);
  Engine.InitializeUCI();
  Engine.WaitForReady();
  Engine.SetStartPos();
  Engine.Start();
  Engine.WaitForBestMove(0);
  EXPECT_TRUE(ProgramLog.HoldsEntry(
      'E', "Abort waiting for best move, external application has terminated."));
  EXPECT_TRUE(Engine.AnalysisInfo().IsClockRunning()) << "no best move came";
  EXPECT_EQ(Engine.AnalysisInfo().BestMove(), "e2e4") << "the variation's first move";
  EXPECT_EQ(Engine.AnalysisInfo().Nodes(), 40u);
  Engine.Stop();
  EXPECT_EQ(Engine.PowerRequestCount(), 0u);
  Engine.Finalize();
  EXPECT_FALSE(ProgramLog.Holds("Forcing close"));
  EXPECT_TRUE(GroupEnds(Pid)) << GroupMembers(Pid);
}

// A wrapper script leaves a background job that holds the engine's output
// pipe open after the engine has quit: the output never ends, yet the
// conversation closes at once and takes the job down with the engine.
TEST(MisbehavingEngine, GrandchildHoldingTheOutputPipe) {
  TProgramLog ProgramLog;
  TTempDir Folder;
  const std::string Wrapper = Folder / "wrapper";
  std::filesystem::create_symlink(RW_FIXTURES_DIR "/processes/engine_with_grandchild.sh", Wrapper);
  std::filesystem::create_symlink(RW_SCRIPTED_ENGINE, Folder / "engine");
  Folder.Write("engine.script", std::string(QuickUCIScript));
  TExternalEngine Engine;
  Engine.SetFileName(Wrapper);
  Engine.Initialize();
  Engine.InitializeUCI();
  Engine.WaitForReady();
  const pid_t Pid = RunningChild(Folder / "engine");
  ASSERT_NE(Pid, 0) << "the wrapper became the engine";
  ASSERT_FALSE(GroupGone(Pid));
  Engine.SetStartPos();
  Engine.Start();
  Engine.WaitForBestMove(0);
  EXPECT_EQ(Engine.AnalysisInfo().BestMove(), "e2e4");
  Engine.Stop();
  Engine.Finalize();
  EXPECT_FALSE(ProgramLog.Holds("Forcing close")) << "the engine itself quit";
  EXPECT_TRUE(GroupEnds(Pid)) << GroupMembers(Pid);
}

// An engine that is busy with a search it never ends and ignores "stop" and
// "quit": the best-move wait ends with its time-out, and 250 ms after the
// quit the engine is terminated.
TEST(MisbehavingEngine, IgnoresStopAndQuitWhileSearching) {
  TProgramLog ProgramLog(TMessageLevel::mlDebug);
  TScriptedConversation Conversation("deaf", "ignore-quit\n" + QuickGreeting + R"(
on go*
  tick 60000 20 info nodes 1
)");
  TExternalEngine &Engine = Conversation.Engine;
  Engine.Initialize();
  const pid_t Pid = RunningChild(Conversation.Program.Path());
  ASSERT_NE(Pid, 0);
  Engine.InitializeUCI();
  Engine.WaitForReady();
  Engine.Start();
  Engine.WaitForBestMove(200);
  EXPECT_TRUE(ProgramLog.HoldsEntry('D', "Waiting for best move time out."));
  Engine.Stop();
  Engine.Finalize();
  EXPECT_TRUE(ProgramLog.HoldsEntry('E', "Forcing close " + Conversation.Program.Path()));
  EXPECT_TRUE(Engine.Terminated());
  EXPECT_TRUE(GroupEnds(Pid)) << GroupMembers(Pid);
}

} // namespace
} // namespace rw
