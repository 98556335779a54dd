// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uEngineExceptions.h"
#include "engine/uExternalEngine.h"
#include "engine/uPerftParser.h"
#include "engine/uProcessTransport.h"
#include "engine/uUCI.h"
#include "engine/uWinBoard.h"
#include "uEngineTestSupport.h"
#include "uMessageText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace rw {
namespace {

using test::QuickUCIScript;
using test::QuickXBoardScript;
using test::TProgramLog;
using test::TScriptedConversation;

using TClock = std::chrono::steady_clock;

// The count is cut down to whole milliseconds, so a lower bound checked against it cannot pass by
// rounding up: 499.9 ms gives 499.
uint64_t MillisecondsSince(TClock::time_point AStart) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - AStart).count());
}

// The level manager takes over ownership of the level, and Start then sends it as the search
// limit, "go depth 1" in UCI or "sd 1" in XBoard.
void InstallDepth(TExternalEngine &AEngine, int AValue) {
  auto Level = std::make_unique<TMaximalDepthLevel>();
  Level->SetValue(AValue);
  AEngine.LevelManager().SetMyLevel(std::move(Level));
}

// Polls until the condition holds; false after a generous deadline.
template <class F> bool Eventually(F ACondition) {
  const auto Start = TClock::now();
  while (!ACondition()) {
    // The condition is tried before the deadline is looked at, so one that already holds returns
    // at once. The ten seconds matter just for a failing test.
    if (MillisecondsSince(Start) > 10000)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The folder and the last extension are dropped, nothing more: ".x64" goes, but the dot in "15.1"
// stays.
TEST(ExternalEngine, FileNameGivesTheTitle) {
  TExternalEngine Engine;
  Engine.SetFileName("/opt/engines/stockfish_15.1.x64");
  EXPECT_EQ(Engine.Title(), "stockfish_15.1");
  EXPECT_TRUE(Engine.Options()->OwnsObjects());
}

TEST(ExternalEngine, MissingFileFailsBeforeAnyProcess) {
  TExternalEngine Engine;
  test::TTempDir Folder;
  Engine.SetFileName(Folder / "nothing-here");
  try {
    Engine.Initialize();
    ADD_FAILURE() << "no error";
  } catch (const EFileNotFoundException &E) {
    EXPECT_EQ(E.Message(), "File \"" + Folder / "nothing-here" + "\" not found.");
  }
  EXPECT_EQ(Engine.AllocatedMemory(), 0u);
  Engine.SendCommand("uci"); // ignored without a process
  // Finalize has to work after a failed Initialize as well, since a caller cleaning up may not
  // know how far the start went.
  Engine.Finalize();
  EXPECT_TRUE(Engine.Terminated());
}

// The platform refuses to start it: only the readiness wait notices.
TEST(ExternalEngine, AFileThatCannotStartFailsTheReadinessWait) {
  test::TTempDir Folder;
  TExternalEngine Engine;
  // Mode 0644 has no execute bit. The file exists, so Initialize gets past its check, and the
  // refusal comes when the system tries to run it.
  Engine.SetFileName(Folder.Write("not-executable", "#!/bin/sh\necho uciok\n", 0644));
  Engine.Initialize();
  Engine.InitializeUCI();
  // It ends the wait at once, with the system's reason, not a time-out.
  try {
    Engine.WaitForReady();
    ADD_FAILURE() << "no error";
  } catch (const EEngineEndedException &E) {
    EXPECT_EQ(E.Message(), "Cannot start: Permission denied.");
  }
  EXPECT_EQ(Engine.AllocatedMemory(), 0u);
  Engine.Finalize();
  EXPECT_TRUE(Engine.Terminated());
}

TEST(ExternalEngine, UCIConversationLogsEveryLine) {
  TProgramLog ProgramLog;
  // The banner is printed on start, independent of any command, so its place among the answers is
  // not fixed.
  TScriptedConversation Conversation("quick", std::string("start\n  say Quick 1.0 by nobody\n") +
                                                  QuickUCIScript);
  TExternalEngine &Engine = Conversation.Engine;
  Engine.Initialize();
  Engine.InitializeUCI();
  Engine.WaitForReady();
  EXPECT_TRUE(Engine.IsReady());
  EXPECT_EQ(Engine.Title(), "Quick");
  EXPECT_EQ(Engine.Author(), "Test Author");
  EXPECT_GT(Engine.InitializationTime(), 0u);
  // The option was announced as "Hash"; finding it as "hash" shows that the lookup ignores case.
  ASSERT_NE(Engine.Options()->FindByString("hash"), nullptr);

  Engine.SetStartPos();
  InstallDepth(Engine, 1);
  Engine.Start();
  // The script answers at once, so the 400 ms are a ceiling and the wait ends by the best move.
  Engine.WaitForBestMove(400);
  EXPECT_EQ(Engine.AnalysisInfo().BestMove(), "e2e4");
  EXPECT_EQ(Engine.AnalysisInfo().Nodes(), 20u);
  Engine.Stop();
  EXPECT_GT(Engine.AllocatedMemory(), 0u);
  Engine.Finalize();
  EXPECT_TRUE(Engine.Terminated());
  // Finalize releases the writer, so code that keeps a pointer to it must not use it afterwards.
  EXPECT_EQ(Engine.Writer(), nullptr);
  EXPECT_EQ(Engine.ProtocolError(), "");
  EXPECT_FALSE(ProgramLog.Holds("Forcing close"));
  EXPECT_TRUE(ProgramLog.HoldsEntry('D', "Abort waiting for best move, it is found."));
  EXPECT_TRUE(ProgramLog.HoldsEntry('D', ">WaitForReady"));
  EXPECT_TRUE(ProgramLog.HoldsEntry('D', "Is ready."));

  // The position goes out twice, once from SetStartPos and once from Start, which sends it again
  // before "go". "stop" is sent even after the best move has come, unlike "?" in XBoard.
  EXPECT_EQ(Conversation.Traffic.Sent(),
            (std::vector<std::string>{"uci", "isready", "position startpos", "position startpos",
                                      "go depth 1", "stop", "quit"}));
  const auto Received = Conversation.Traffic.Received();
  // The banner may come before or after the greeting; the answers in order.
  const std::vector<std::string> Answers = {"id name Quick",
                                            "id author Test Author",
                                            "option name Hash type spin default 16 min 1 max 512",
                                            "uciok",
                                            "readyok",
                                            "info depth 1 seldepth 1 score cp 20 nodes 20 pv e2e4",
                                            "bestmove e2e4"};
  // The banner is filtered out before comparing. The size check that follows then proves that it
  // was received exactly once: the answers plus one line.
  std::vector<std::string> Seen;
  for (const auto &Line : Received)
    if (Line != "Quick 1.0 by nobody")
      Seen.push_back(Line);
  EXPECT_EQ(Seen, Answers);
  EXPECT_EQ(Received.size(), Answers.size() + 1);
  for (const auto &[Line, Level] : Conversation.Traffic.Entries())
    EXPECT_EQ(Level, TMessageLevel::mlInformation) << Line;
}

TEST(ExternalEngine, XBoardConversation) {
  TScriptedConversation Conversation("quickxb", QuickXBoardScript);
  TExternalEngine &Engine = Conversation.Engine;
  Engine.Initialize();
  Engine.InitializeXBoard();
  Engine.WaitForReady();
  EXPECT_EQ(Engine.Title(), "Quick XB");
  // The script's variants arrive in the same way as other features but go to their own list, so
  // they must not raise the option count.
  EXPECT_EQ(Engine.Options()->DefinedCount(), 1) << "Hash; the variants are no option";
  EXPECT_EQ(Engine.Variants(), (std::vector<std::string>{"normal", "nocastle"}));
  Engine.SetStartPos();
  InstallDepth(Engine, 1);
  Engine.Start();
  Engine.WaitForBestMove(400);
  EXPECT_EQ(Engine.AnalysisInfo().BestMove(), "e2e4");
  EXPECT_EQ(Engine.AnalysisInfo().Nodes(), 33u);
  Engine.Stop();
  Engine.Finalize();
  EXPECT_EQ(Conversation.Traffic.Sent(),
            (std::vector<std::string>{"xboard", "protover 2", "new", "sd 1", "go", "quit"}))
      << "no \"?\" once the engine has moved";
}

TEST(ExternalEngine, AutodetectFindsTheDialect) {
  TScriptedConversation Uci("uci-only", QuickUCIScript);
  Uci.Engine.Initialize();
  Uci.Engine.AutodetectProtocol();
  Uci.Engine.WaitForReady();
  EXPECT_NE(dynamic_cast<TUCIParser *>(Uci.Engine.Parser()), nullptr);
  // Both greetings go out without waiting for an answer to the first, as the dialect is not known
  // yet. No "isready" follows here: in autodetection "uciok" itself makes the engine ready.
  EXPECT_EQ(Uci.Traffic.Sent(), (std::vector<std::string>{"uci", "xboard", "protover 2"}));

  TScriptedConversation XBoard("xboard-only", QuickXBoardScript);
  XBoard.Engine.Initialize();
  XBoard.Engine.AutodetectProtocol();
  XBoard.Engine.WaitForReady();
  EXPECT_NE(dynamic_cast<TWinBoardParser *>(XBoard.Engine.Parser()), nullptr);
}

// The init parsers compare whole lines, so "uciok" with a carriage return behind it would mean
// nothing and the readiness wait would time out. The traffic log gets the stripped line too.
TEST(ExternalEngine, CarriageReturnsDoNotReachTheParser) {
  TScriptedConversation Conversation("crlf", std::string("line-end crlf\n") + QuickUCIScript);
  Conversation.Engine.Initialize();
  Conversation.Engine.InitializeUCI();
  Conversation.Engine.WaitForReady();
  EXPECT_EQ(Conversation.Engine.Title(), "Quick");
  EXPECT_TRUE(Conversation.Traffic.Holds("Engine->: uciok"));
}

// An exception from one line must not end the reading, or the later "uciok" would be lost. Of
// three options the unknown type and the bad number fail, which leaves one defined option and two
// fatal entries in the log.
TEST(ExternalEngine, ParserErrorsAreRecordedAndReadingGoesOn) {
  TScriptedConversation Conversation("badoption", R"(
on uci
  say option name Style type slider default 1
  say option name Hash type spin default 16M
  say option name Ponder type check default false
  say uciok
)");
  Conversation.Engine.Initialize();
  Conversation.Engine.InitializeUCI();
  Conversation.Engine.WaitForReady();
  EXPECT_EQ(Conversation.Engine.ProtocolError(), "'16M' is not a valid integer value")
      << "the last error wins";
  EXPECT_EQ(Conversation.Engine.Options()->DefinedCount(), 1);
  const auto Entries = Conversation.Traffic.Entries();
  EXPECT_EQ(std::count_if(
                Entries.begin(), Entries.end(),
                [](const auto &AEntry) { return AEntry.second == TMessageLevel::mlFatalError; }),
            2);
}

// The readiness wait: 500 ms without output, 3000 ms in all.
TEST(ExternalEngine, SilentEngineFailsTheNoOutputTimeOut) {
  TScriptedConversation Conversation("silent", "# answers nothing\n");
  Conversation.Engine.Initialize();
  Conversation.Engine.InitializeXBoard();
  const auto Start = TClock::now();
  try {
    Conversation.Engine.WaitForReady();
    ADD_FAILURE() << "no error";
  } catch (const ETimeOutException &E) {
    EXPECT_EQ(E.Message(),
              "No output time out (500 ms), no \"uciok\" or \"feature done=1\" response found.");
  }
  // Only the lower bound is checked, because a busy machine may stretch the wait but must not
  // shorten it.
  EXPECT_GE(MillisecondsSince(Start), 500u);
  EXPECT_FALSE(Conversation.Engine.IsReady());
}

// A line each 100 ms keeps the engine well inside the 500 ms of silence, so the total of 3000 ms
// has to end the wait. The script talks for 5000 ms, longer than that total, so its falling silent
// cannot be the cause.
TEST(ExternalEngine, ChattyEngineFailsTheTotalTimeOut) {
  TScriptedConversation Conversation("chatty", R"(
on protover 2
  tick 5000 100 tellics say thinking about it
)");
  Conversation.Engine.Initialize();
  Conversation.Engine.InitializeXBoard();
  const auto Start = TClock::now();
  try {
    Conversation.Engine.WaitForReady();
    ADD_FAILURE() << "no error";
  } catch (const ETimeOutException &E) {
    EXPECT_EQ(E.Message(),
              "Total time out (3000 ms), no \"uciok\" or \"feature done=1\" response found.");
  }
  EXPECT_GE(MillisecondsSince(Start), 3000u);
}

// Readiness takes at least 1200 ms, more than twice the 500 ms allowed without output, but well
// under the total of 3000 ms. A silence limit counted from the greeting would fail here.
TEST(ExternalEngine, EveryLineRenewsTheNoOutputAllowance) {
  TScriptedConversation Conversation("slowstart", R"(
on protover 2
  tick 1200 200 feature done=0
  say feature done=1
)");
  Conversation.Engine.Initialize();
  Conversation.Engine.InitializeXBoard();
  const auto Start = TClock::now();
  Conversation.Engine.WaitForReady();
  EXPECT_GE(MillisecondsSince(Start), 1200u);
  EXPECT_TRUE(Conversation.Engine.IsReady());
}

// A finalized engine cannot become ready. The wait returns with a warning and does not throw, so a
// thread still about to wait can end normally during shutdown.
TEST(ExternalEngine, ReadinessWaitEndsQuietlyAfterFinalize) {
  TProgramLog ProgramLog;
  TExternalEngine Engine;
  Engine.Finalize();
  Engine.WaitForReady();
  EXPECT_TRUE(ProgramLog.HoldsEntry('W', "Abort waiting for ready"));
}

// A UCI engine that never finds a move.
const std::string NoBestMoveScript =
    std::string(QuickUCIScript).substr(0, std::string(QuickUCIScript).find("on go*")) +
    "on go*\n  say info depth 1 nodes 7 pv g1f3\n";

// The script reports a variation but no best move. The time-out is logged and not thrown, and the
// search goes on: the clock keeps running until Stop.
TEST(ExternalEngine, BestMoveWaitTimesOut) {
  TProgramLog ProgramLog;
  TScriptedConversation Conversation("nobestmove", NoBestMoveScript);
  TExternalEngine &Engine = Conversation.Engine;
  Engine.Initialize();
  Engine.InitializeUCI();
  Engine.WaitForReady();
  InstallDepth(Engine, 1);
  Engine.Start();
  const auto Start = TClock::now();
  Engine.WaitForBestMove(400);
  EXPECT_GE(MillisecondsSince(Start), 400u);
  EXPECT_TRUE(Engine.AnalysisInfo().IsClockRunning());
  EXPECT_TRUE(ProgramLog.HoldsEntry('D', "Waiting for best move time out."));
  EXPECT_TRUE(ProgramLog.HoldsEntry('D', "<WaitForBestMove"));
  // What the analysis info holds is the answer: the variation's first move.
  EXPECT_TRUE(Eventually([&] { return Engine.AnalysisInfo().BestMove() == "g1f3"; }));
  Engine.Stop();
  EXPECT_FALSE(Engine.AnalysisInfo().IsClockRunning());
  // Once found, the wait returns at once.
  Engine.WaitForBestMove(0);
  EXPECT_TRUE(ProgramLog.HoldsEntry('D', "Abort waiting for best move, it is found."));
}

TEST(ExternalEngine, BestMoveWaitEndsWithTheEngine) {
  TProgramLog ProgramLog;
  TScriptedConversation Conversation(
      "dies", std::string(QuickUCIScript).substr(0, std::string(QuickUCIScript).find("on go*")) +
                  "on go*\n  wait 100\n  exit 3\n");
  TExternalEngine &Engine = Conversation.Engine;
  Engine.Initialize();
  Engine.InitializeUCI();
  Engine.WaitForReady();
  Engine.Start();
  // A time-out of 0 means no limit, so the end of the engine is what must end this wait. It comes
  // 100 ms after "go".
  Engine.WaitForBestMove(0);
  EXPECT_TRUE(ProgramLog.HoldsEntry(
      'E', "Abort waiting for best move, external application has terminated."));
  EXPECT_NO_THROW(Engine.AllocatedMemory()) << "the memory of an ended engine is still known";
  // Stop and Finalize still have to be called after the engine has died by itself, and must pass
  // without the forced close, as there is nothing left to force.
  Engine.Stop();
  Engine.Finalize();
  EXPECT_FALSE(ProgramLog.Holds("Forcing close"));
}

// The keep-awake request lasts while the engine searches: the best move
// gives it back even before the caller stops the search, Stop otherwise.
TEST(ExternalEngine, TheSearchEndGivesBackTheKeepAwakeRequest) {
  // The script answers the first "go" without a best move and later ones with it, so one engine
  // covers both ways the request can be given back.
  TScriptedConversation Conversation(
      "sometimes",
      std::string(QuickUCIScript).substr(0, std::string(QuickUCIScript).find("on go*")) +
          "once go*\n  say info depth 1 nodes 7 pv g1f3\non go*\n  say bestmove e2e4\n");
  TExternalEngine &Engine = Conversation.Engine;
  Engine.Initialize();
  Engine.InitializeUCI();
  Engine.WaitForReady();
  InstallDepth(Engine, 1);

  Engine.Start();
  EXPECT_EQ(Engine.PowerRequestCount(), 1u);
  // Timing out leaves the request in place, since the engine is still searching; Stop is what
  // releases it here.
  Engine.WaitForBestMove(100);
  EXPECT_EQ(Engine.PowerRequestCount(), 1u) << "no best move yet";
  Engine.Stop();
  EXPECT_EQ(Engine.PowerRequestCount(), 0u);

  Engine.Start();
  Engine.WaitForBestMove(0);
  EXPECT_EQ(Engine.AnalysisInfo().BestMove(), "e2e4");
  // The wait may return a moment before the request is released, so the count is polled and not
  // read once.
  EXPECT_TRUE(Eventually([&] { return Engine.PowerRequestCount() == 0; }));
  Engine.Stop();
  EXPECT_EQ(Engine.PowerRequestCount(), 0u);
}

// The first search answers after 1500 ms, but the wait gives up at 400 and a second search begins.
// Its own answer takes 3000 ms, so the late "e2e4" comes first and ends it. A UCI best move does
// not say which search it belongs to, so callers must be ready for this.
TEST(ExternalEngine, LateBestMoveEndsTheNextSearch) {
  TScriptedConversation Conversation(
      "late", std::string(QuickUCIScript).substr(0, std::string(QuickUCIScript).find("on go*")) +
                  R"(
once go*
  wait 1500
  say bestmove e2e4
on go*
  wait 3000
  say bestmove d2d4
)");
  TExternalEngine &Engine = Conversation.Engine;
  Engine.Initialize();
  Engine.InitializeUCI();
  Engine.WaitForReady();
  InstallDepth(Engine, 1);
  Engine.Start();
  Engine.WaitForBestMove(400);
  // The script sends no variation, so there is no first move to stand in for the answer, unlike
  // the time-out test above.
  EXPECT_EQ(Engine.AnalysisInfo().BestMove(), "");
  Engine.Stop();
  Engine.Start();
  Engine.WaitForBestMove(0);
  EXPECT_FALSE(Engine.AnalysisInfo().IsClockRunning());
  EXPECT_EQ(Engine.AnalysisInfo().BestMove(), "e2e4") << "the first search's answer";
}

TEST(ExternalEngine, WaitsAfterFinalizeEndAtOnce) {
  TProgramLog ProgramLog;
  TScriptedConversation Conversation("quick", QuickUCIScript);
  TExternalEngine &Engine = Conversation.Engine;
  Engine.Initialize();
  Engine.InitializeUCI();
  Engine.WaitForReady();
  // The restarted clock makes a search look unfinished. Without it the waits would end with "it is
  // found" and never get as far as the terminated engine.
  Engine.AnalysisInfo().RestartClock();
  Engine.Finalize();
  Engine.WaitForBestMove(0);
  EXPECT_TRUE(
      ProgramLog.HoldsEntry('W', "Abort waiting for best move, external engine has terminated."));
  EXPECT_EQ(Engine.WaitForPerft(0), 0u);
  EXPECT_TRUE(
      ProgramLog.HoldsEntry('W', "Abort waiting for perft, external engine has terminated."));
  // With the clock stopped the same wait reports a found result, though the engine is still
  // terminated: the clock is looked at first.
  Engine.AnalysisInfo().StopClock();
  Engine.WaitForPerft(0);
  EXPECT_TRUE(ProgramLog.HoldsEntry('D', "Abort waiting for perft, it is found."));
}

TEST(ExternalEngine, FinalizeForcesAnEngineThatIgnoresQuit) {
  TProgramLog ProgramLog(TMessageLevel::mlError);
  TScriptedConversation Conversation("stubborn", std::string("ignore-quit\n") + R"(
on uci
  say id name Stubborn $$
  say uciok
)");
  TExternalEngine &Engine = Conversation.Engine;
  Engine.Initialize();
  Engine.InitializeUCI();
  Engine.WaitForReady();
  // The script puts its own process id into its name, "Stubborn" and then the number, so the test
  // can follow the process after Finalize has dropped it.
  const pid_t Pid = std::stoi(Engine.Title().substr(std::string("Stubborn ").size()));
  const auto Start = TClock::now();
  Engine.Finalize();
  // The engine gets at least 250 ms to act on "quit" before it is forced.
  EXPECT_GE(MillisecondsSince(Start), 250u);
  EXPECT_TRUE(Engine.Terminated());
  EXPECT_TRUE(ProgramLog.HoldsEntry('E', "Forcing close " + Conversation.Program.Path()));
  EXPECT_EQ(Conversation.Traffic.Sent().back(), "quit");
  // Signal 0 delivers nothing and just tests whether the process exists. It still succeeds for a
  // dead process that has not been reaped, so the check is repeated.
  EXPECT_TRUE(Eventually([&] { return kill(Pid, 0) != 0; })) << "the engine is gone";
}

// The forced close is logged as an error, so a program log that takes fatal errors only must stay
// without it. This is the counterpart of the test above.
TEST(ExternalEngine, ForcingCloseFollowsTheProgramLogLevel) {
  TProgramLog ProgramLog(TMessageLevel::mlFatalError);
  TScriptedConversation Conversation("stubborn", "ignore-quit\n");
  Conversation.Engine.Initialize();
  Conversation.Engine.Finalize();
  EXPECT_FALSE(ProgramLog.Holds("Forcing close"));
}

// The number follows the marker: in "perft 2 = 400" the depth 2 is passed over, and in "total =
// -+-12" the signs are. Reading ends at the first character that is no digit, so "time 4" is left
// out. "Total: 400" counts as marked but yields 0.
TEST(PerftParser, TakesTheFirstMarkedNumber) {
  const struct {
    std::vector<const char *> Lines;
    // What the lines meant, all together: at most one count.
    std::vector<std::string> Meaning;
    uint64_t Value;
  } Cases[] = {
      {{"Nodes searched: 20"}, {"perft 20"}, 20},
      {{"perft 2 = 400"}, {"perft 400"}, 400},
      {{"Total 400"}, {"perft 400"}, 400},
      {{"Total: 400"}, {"perft 0"}, 0},
      {{"a2a3: 1", "b2b3: 1"}, {}, 0},
      {{"a2a3: 1", "Nodes searched: 8902", "Total 5"}, {"perft 8902"}, 8902},
      {{"total = -+-12"}, {"perft 12"}, 12},
      {{"nodes searched:\t 197281 time 4"}, {"perft 197281"}, 197281},
  };
  for (const auto &Case : Cases) {
    // A parser keeps its first count and ignores later ones, as the "Total 5" row shows, so each
    // case needs a fresh one.
    TPerftParser Parser;
    std::vector<std::string> Meaning;
    for (const char *Line : Case.Lines)
      for (const std::string &Text : test::MessageTexts(Parser.Parse(Line)))
        Meaning.push_back(Text);
    EXPECT_EQ(Meaning, Case.Meaning) << Case.Lines.front();
    // The value alone cannot tell a count of 0 from no count, since both read 0. Done makes the
    // difference, and it goes with exactly one message.
    EXPECT_EQ(Parser.Done(), !Case.Meaning.empty()) << Case.Lines.front();
    EXPECT_EQ(Parser.Value(), Case.Value) << Case.Lines.front();
  }
  // The parser keeps the line in upper case, which is how "nodes searched" and "Nodes searched"
  // match the same marker.
  TPerftParser Parser;
  Parser.Parse("Nodes searched: 20");
  EXPECT_EQ(Parser.Text(), "NODES SEARCHED: 20");
}

// The depth is echoed as the node count. It is the second word of "perft 5" and the third of "go
// perft 5", and each form answers with a different marker, so both are parsed.
const char *const PerftScript = R"(
on uci
  say uciok
on perft*
  say a2a3: 1
  say Nodes searched: $2
on go perft*
  say Total $3
)";

// The title picks the command. A capitalised name at its start gives "go perft"; the same name in
// lower case, or further along as in "Fairy-Stockfish", gives plain "perft".
TEST(ExternalEngine, PerftAsksByTitle) {
  const struct {
    const char *Title;
    const char *Command;
    uint64_t Nodes;
  } Cases[] = {
      {"Stochfish 1", "go perft 5", 5},    {"stochfish", "perft 5", 5},
      {"Stockfish 15.1", "go perft 5", 5}, {"stockfish", "perft 5", 5},
      {"Fairy-Stockfish", "perft 5", 5},
  };
  for (const auto &Case : Cases) {
    TScriptedConversation Conversation("perft", PerftScript);
    TExternalEngine &Engine = Conversation.Engine;
    Engine.Initialize();
    Engine.InitializeUCI();
    Engine.WaitForReady();
    Engine.SetTitle(Case.Title);
    // GetPerft replaces the parser while it polls. Comparing addresses shows that the very same
    // object is put back, with its state, and not a new one of its kind.
    TCustomParser *Before = Engine.Parser();
    Engine.GetPerft(5);
    EXPECT_EQ(Conversation.Traffic.Sent().back(), Case.Command);
    EXPECT_TRUE(Engine.PerftDone());
    EXPECT_EQ(Engine.PerftNodes(), Case.Nodes);
    EXPECT_EQ(Engine.Parser(), Before) << "the previous parser is back";
  }
}

TEST(ExternalEngine, PerftPollingEnds) {
  EXPECT_EQ(TExternalEngine().PerftTimeOut(), 60000u) << "bounded unless asked otherwise";

  TScriptedConversation Conversation("noperft", "on uci\n  say uciok\non perft*\n  say thinking\n");
  TExternalEngine &Engine = Conversation.Engine;
  Engine.Initialize();
  Engine.InitializeUCI();
  Engine.WaitForReady();
  // The engine answers but gives no count, so the 200 ms have to end the polling. Perft then stays
  // undone without an exception, and the UCI parser must be back so that the next answers are
  // understood.
  Engine.SetPerftTimeOut(200);
  Engine.GetPerft(3);
  EXPECT_FALSE(Engine.PerftDone());
  EXPECT_NE(dynamic_cast<TUCIParser *>(Engine.Parser()), nullptr);

  // Without a time-out the polling ends with the engine.
  TScriptedConversation Dying("dying", "on uci\n  say uciok\non perft*\n  wait 100\n  exit 1\n");
  Dying.Engine.Initialize();
  Dying.Engine.InitializeUCI();
  Dying.Engine.WaitForReady();
  // 0 takes away the limit, so the polling would go on for good if it did not notice that the
  // process has ended.
  Dying.Engine.SetPerftTimeOut(0);
  Dying.Engine.GetPerft(3);
  EXPECT_FALSE(Dying.Engine.PerftDone());
}

TEST(ExternalEngine, PauseSuspendsAndResumesTheEngine) {
  TScriptedConversation Conversation("ticker",
                                     "on uci\n  say uciok\n  tick 20000 20 info nodes 1\n");
  TExternalEngine &Engine = Conversation.Engine;
  Engine.Initialize();
  Engine.InitializeUCI();
  Engine.WaitForReady();
  auto Count = [&] { return Conversation.Traffic.Received().size(); };
  // Several lines must have arrived first, otherwise a count that stands still later could come
  // from an engine that had not begun to talk.
  ASSERT_TRUE(Eventually([&] { return Count() > 3; }));

  Engine.Pause();
  // Lines already under way may still arrive; then nothing more.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Read after the settling time, so lines that were already in the pipe are counted in. In the
  // next 300 ms a running engine would add about fifteen.
  const size_t Paused = Count();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Count(), Paused);

  // Pause is a toggle: the second call lets the engine run on. An odd number of calls leaves it
  // suspended.
  Engine.Pause();
  EXPECT_TRUE(Eventually([&] { return Count() > Paused + 3; }));
}

TEST(ExternalEngine, APausedEngineIsStillClosed) {
  TScriptedConversation Conversation("quick", QuickUCIScript);
  Conversation.Engine.Initialize();
  // A suspended process cannot read "quit", so Finalize has to bring it to an end in spite of the
  // pause.
  Conversation.Engine.Pause();
  Conversation.Engine.Finalize();
  EXPECT_TRUE(Conversation.Engine.Terminated());
}

// The engine's program is seen to run once it speaks, in the sandbox or not;
// until then the time is the sandbox's (see the dialect tests).
TEST(ExternalEngine, TheProgramIsSeenToRunOnceItSpeaks) {
  test::TScriptedEngine Program("speaker", "start\n  say hello\n");
  TProcessTransport Transport;
  // The line handler may run on the transport's reading thread while the test polls the flag, so
  // it has to be atomic.
  std::atomic<bool> Spoke{false};
  // The handlers are set before Start, as the script speaks at once and its single line could
  // otherwise be missed.
  Transport.SetOnLine([&](const std::string &) { Spoke.store(true); });
  Transport.SetOnOutputEnd([] {});
  EXPECT_FALSE(Transport.ProgramBegun());
  Transport.Start(Program.Path());
  // Up to 1000 rounds of 10 ms, ten seconds in all; the loop ends early once the line is there.
  for (int I = 0; I < 1000 && !Spoke.load(); ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(Spoke.load());
  EXPECT_TRUE(Transport.ProgramBegun());
  Transport.Terminate();
}

} // namespace
} // namespace rw
