// SPDX-License-Identifier: GPL-3.0-or-later
// Each dialect against an engine scripted in the test's own process: what is
// sent, in what order, with what pauses, and when the engine counts as ready.
#include "engine/uEngineExceptions.h"
#include "engine/uExternalEngine.h"
#include "support/uTempDir.h"
#include "uEngineTestSupport.h"
#include "uScriptedTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace rw {
namespace {

using test::TScriptedTransport;
using test::TScriptRecord;
using test::TScriptStep;

// A conversation over a scripted engine; the program file only has to exist.
struct TScriptedTalk {
  explicit TScriptedTalk(std::vector<TScriptStep> AScript)
      : TScriptedTalk(std::make_unique<TScriptedTransport>(std::move(AScript))) {}
  explicit TScriptedTalk(std::unique_ptr<TScriptedTransport> ATransport) {
    auto Transport = std::move(ATransport);
    Script = Transport.get();
    Record = Transport->Record();
    Engine.SetFileName(Folder.Write("scripted", ""));
    Engine.SetLogger(&Traffic);
    Engine.SetTransport(std::move(Transport));
  }
  ~TScriptedTalk() {
    if (!Engine.Terminated())
      Engine.Finalize();
  }
  // Until the conversation has taken the line; false after a generous
  // deadline.
  bool Heard(const std::string &ALine) const {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < Deadline) {
      for (const std::string &Event : Record->Events())
        if (Event == "said " + ALine)
          return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Where an event stands in the record; -1 when it is not there.
  int IndexOf(const std::string &AEvent) const {
    const std::vector<std::string> Events = Record->Events();
    for (size_t Index = 0; Index < Events.size(); ++Index)
      if (Events[Index] == AEvent)
        return int(Index);
    return -1;
  }

  test::TTempDir Folder;
  test::TMemoryLogger Traffic;
  TExternalEngine Engine;
  // Owned by the conversation until Finalize.
  TScriptedTransport *Script = nullptr;
  std::shared_ptr<TScriptRecord> Record;
};

void SetDepth(TExternalEngine &AEngine, int AValue) {
  auto Level = std::make_unique<TMaximalDepthLevel>();
  Level->SetValue(AValue);
  AEngine.LevelManager().SetMyLevel(std::move(Level));
}

// Greeting, a game, a search and the goodbye: the script fails on any command
// that is missing, added or out of its place, and the traffic log holds the
// same lines.
TEST(Dialects, WholeConversationsSendTheScriptedCommandsInOrder) {
  const struct {
    TEngineDialect Dialect;
    std::vector<TScriptStep> Script;
    const char *Name;
  } Cases[] = {
      {TEngineDialect::edUCI,
       {{"uci",
         {"id name Scripted UCI", "option name Hash type spin default 16 min 1 max 512", "uciok"}},
        {"isready", {"readyok"}},
        {"ucinewgame"},
        {"position startpos"},
        {"position startpos moves e2e4 "},
        {"go depth 2", {"info depth 1 score cp 5 nodes 30 pv e7e5", "bestmove e7e5"}},
        {"stop"},
        {"quit", {}, {}, 0, true}},
       "Scripted UCI"},
      {TEngineDialect::edXBoard,
       {{"xboard"},
        {"protover 2", {R"(feature myname="Scripted XB" option="Hash -spin 64 1 512" done=1)"}},
        {"new"},
        {"usermove e2e4"},
        {"sd 2"},
        // No "?" follows: the engine has moved by the time Stop comes.
        {"go", {"1 5 0 30 e7e5", "move e7e5"}},
        {"quit", {}, {}, 0, true}},
       "Scripted XB"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScriptedTalk Talk(Case.Script);
    Talk.Engine.Initialize();
    Talk.Engine.InitializeDialect(Case.Dialect);
    Talk.Engine.WaitForReady();
    EXPECT_TRUE(Talk.Engine.IsReady());
    EXPECT_EQ(Talk.Engine.Title(), Case.Name);
    EXPECT_NE(Talk.Engine.Options()->FindByString("Hash"), nullptr);
    Talk.Engine.NewGame();
    Talk.Engine.DoMove("e2e4");
    SetDepth(Talk.Engine, 2);
    Talk.Engine.Start();
    Talk.Engine.WaitForBestMove(10000);
    EXPECT_EQ(Talk.Engine.AnalysisInfo().BestMove(), "e7e5");
    Talk.Engine.Stop();
    Talk.Engine.Finalize();
    EXPECT_EQ(Talk.Record->Faults(), std::vector<std::string>{});
    std::vector<std::string> Expected;
    for (const TScriptStep &Step : Case.Script)
      Expected.push_back(Step.Expect);
    EXPECT_EQ(Talk.Traffic.Sent(), Expected);
    EXPECT_TRUE(Talk.Engine.ProtocolError().empty()) << Talk.Engine.ProtocolError();
  }
}

// The scripted engine itself: a greeting in the wrong order is caught.
TEST(Dialects, AScriptCatchesACommandOutOfOrder) {
  TScriptedTalk Talk({{"isready", {"readyok"}}, {"uci", {"uciok"}}});
  Talk.Engine.SetNoOutputTimeOut(20);
  Talk.Engine.Initialize();
  Talk.Engine.InitializeUCI();
  EXPECT_THROW(Talk.Engine.WaitForReady(), ETimeOutException);
  const std::vector<std::string> Faults = Talk.Record->Faults();
  ASSERT_FALSE(Faults.empty());
  EXPECT_EQ(Faults.front(), "unexpected uci (expected isready)");
}

// "protover 2" waits until the engine has read "xboard" and had its moment;
// the engine's idle time in both pauses is ours, not its initialization.
TEST(Dialects, XBoardSendsProtoverOnlyOnceXBoardHasBeenRead) {
  TScriptedTalk Talk({{"xboard", {}, {}, 5}, {"protover 2", {"feature done=1"}}});
  // Only the engine's reading ends the pause, not a silence.
  Talk.Engine.SetNoOutputTimeOut(600000);
  Talk.Engine.Initialize();
  Talk.Engine.InitializeXBoard();
  const int Read = Talk.IndexOf("read xboard");
  const int Protover = Talk.IndexOf("sent protover 2");
  ASSERT_GE(Read, 0);
  EXPECT_GT(Protover, Read);
  // Without a process of its own all of the engine's time is idle: the
  // settle stretch (10 ms) and the moment after reading (20 ms) at least.
  EXPECT_GE(Talk.Engine.PauseIdle(), 30'000'000u);
  Talk.Engine.WaitForReady();
  EXPECT_TRUE(Talk.Engine.IsReady());
  EXPECT_EQ(Talk.Record->Faults(), std::vector<std::string>{});
}

// What each dialect's readiness rule makes the wait do while the engine is
// silent after the line that matters: UCI's "uciok" waits on for "readyok",
// XBoard's "feature done=0" takes away the silence limit. Only the held-back
// line ends each wait.
TEST(Dialects, TheReadinessWaitFollowsTheDialectsRule) {
  const struct {
    const char *Name;
    TEngineDialect Dialect;
    std::vector<TScriptStep> Script;
    const char *LastBeforeSilence;
    uint64_t NoOutputTimeOut;
  } Cases[] = {
      {"uciok, then readyok",
       TEngineDialect::edUCI,
       {{"uci", {"uciok"}}, {"isready", {}, {"readyok"}}},
       "uciok",
       600000},
      {"done=0, then done=1",
       TEngineDialect::edXBoard,
       {{"xboard"}, {"protover 2", {"feature done=0"}, {"feature done=1"}}},
       "feature done=0",
       20},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScriptedTalk Talk(Case.Script);
    Talk.Engine.SetNoOutputTimeOut(Case.NoOutputTimeOut);
    Talk.Engine.SetTotalTimeOut(600000);
    Talk.Engine.Initialize();
    Talk.Engine.InitializeDialect(Case.Dialect);
    ASSERT_TRUE(Talk.Heard(Case.LastBeforeSilence));
    auto Waiting = std::async(std::launch::async, [&] { Talk.Engine.WaitForReady(); });
    // Far past a silence of 20 ms and its wall-time ceiling.
    EXPECT_EQ(Waiting.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
    Talk.Script->Release();
    Waiting.get();
    EXPECT_TRUE(Talk.Engine.IsReady());
    EXPECT_EQ(Talk.Record->Faults(), std::vector<std::string>{});
  }
}

// A scripted engine in a sandbox that takes its time to start: its process
// (an idle child of the test) is the sandbox's until the moment given.
class TSlowSandboxTransport : public TScriptedTransport {
public:
  TSlowSandboxTransport(std::vector<TScriptStep> AScript, int APid,
                        std::chrono::steady_clock::time_point ABegins)
      : TScriptedTransport(std::move(AScript)), FPid(APid), FBegins(ABegins) {}
  int ProcessId() const override { return FPid; }
  bool ProgramBegun() const override { return std::chrono::steady_clock::now() >= FBegins; }

private:
  int FPid;
  std::chrono::steady_clock::time_point FBegins;
};

// On a busy machine a sandbox's mounts wait for each other before the
// engine's program runs. That wait is the sandbox's, not the engine's
// silence: an engine that answers soon after its program runs is ready,
// though its silence allowance passed long before.
TEST(Dialects, TheSandboxsStartIsNotTheEnginesSilence) {
  // The sandbox's process: it sleeps, as one waiting for a mount does.
  struct TIdleChild {
    const pid_t Pid = fork();
    ~TIdleChild() {
      if (Pid > 0) {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
      }
    }
  } Idle;
  ASSERT_GE(Idle.Pid, 0);
  if (Idle.Pid == 0)
    for (;;)
      pause();
  using namespace std::chrono_literals;
  const auto Begins = std::chrono::steady_clock::now() + 1500ms;
  TScriptedTalk Talk(std::make_unique<TSlowSandboxTransport>(
      std::vector<TScriptStep>{{"uci", {}, {"uciok"}}, {"isready", {"readyok"}}}, Idle.Pid,
      Begins));
  Talk.Engine.SetNoOutputTimeOut(500);
  Talk.Engine.SetTotalTimeOut(600000);
  Talk.Engine.Initialize();
  Talk.Engine.InitializeDialect(TEngineDialect::edUCI);
  auto Waiting = std::async(std::launch::async, [&] { Talk.Engine.WaitForReady(); });
  // Twice the silence allowance, all of it the sandbox's.
  std::this_thread::sleep_until(Begins - 500ms);
  Talk.Script->Release();
  EXPECT_NO_THROW(Waiting.get());
  EXPECT_TRUE(Talk.Engine.IsReady());
}

// An engine that never answers its greeting gets nothing but the greeting,
// and a time-out that says what was missing.
TEST(Dialects, ASilentEngineGetsOnlyTheGreeting) {
  const struct {
    TEngineDialect Dialect;
    std::vector<std::string> Greeting;
  } Cases[] = {
      {TEngineDialect::edUCI, {"uci", "isready"}},
      {TEngineDialect::edXBoard, {"xboard", "protover 2"}},
      {TEngineDialect::edAutodetect, {"uci", "xboard", "protover 2"}},
  };
  for (const auto &Case : Cases) {
    TScriptedTalk Talk(std::vector<TScriptStep>{});
    Talk.Engine.SetNoOutputTimeOut(20);
    Talk.Engine.Initialize();
    Talk.Engine.InitializeDialect(Case.Dialect);
    try {
      Talk.Engine.WaitForReady();
      ADD_FAILURE() << "ready without an answer";
    } catch (const ETimeOutException &E) {
      EXPECT_EQ(E.Message(),
                "No output time out (20 ms), no \"uciok\" or \"feature done=1\" response found.");
    }
    EXPECT_EQ(Talk.Record->Sent(), Case.Greeting);
  }
}

} // namespace
} // namespace rw
