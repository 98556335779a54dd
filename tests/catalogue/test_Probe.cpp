// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uEngine.h"
#include "catalogue/uProbePass.h"
#include "catalogue/uRookwell.h"
#include "options/uArguments.h"
#include "services/uAppFolders.h"
#include "services/uSandbox.h"
#include "services/uWine.h"
#include "support/uLoadLock.h"
#include "support/uRuntimeFolder.h"
#include "support/uScriptedEngine.h"
#include "support/uSerialScan.h"
#include "support/uTempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

using namespace rw;
using rw::test::MakeScriptedEngine;
using rw::test::TTempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::unique_ptr<TEngine> ProbeEngine(const std::string &APath) {
  auto Engine = std::make_unique<TEngine>();
  Engine->SetFileName(APath);
  Engine->TryProtocol();
  return Engine;
}

std::string LogOf(TEngine &AEngine) {
  std::string Content;
  TTempDir::ReadFile(AEngine.Logger().FileName(), Content);
  return Content;
}

// The commands the engine received, in order, from its traffic log.
std::vector<std::string> CommandsSent(TEngine &AEngine) {
  std::vector<std::string> Result;
  std::istringstream Lines(LogOf(AEngine));
  const std::string Mark = "->Engine: ";
  for (std::string Line; std::getline(Lines, Line);) {
    size_t At = Line.find("\t" + Mark);
    if (At == std::string::npos)
      continue;
    std::string Command = Line.substr(At + 1 + Mark.size());
    if (!Command.empty() && Command.back() == '\r')
      Command.pop_back();
    Result.push_back(Command);
  }
  return Result;
}

const char *const UciPart = R"(
on uci
  say id name Uci Engine 1.0
  say id author Ann Author
  say option name Hash type spin default 16 min 1 max 65536
  say option name Max_Threads type spin default 1 min 1 max 64
  say option name Threads type string default one
  say option name UCI_Variant type combo default chess var chess var atomic
  say option name UCI_Chess960 type check default false
  say uciok
on isready
  say readyok
on go depth 1
  say info depth 1 nodes 20 pv e2e4
  say bestmove e2e4
on go depth 2
  say info depth 2 nodes 400 pv d2d4
  say bestmove d2d4
)";

const char *const XBoardPart = R"(
on protover 2
  say feature myname="XBoard Engine" variants="normal,suicide" done=1
on go
  say move g1f3
)";

// The probe runs on engines that may be slow to start under a loaded test
// machine; the time-outs themselves are covered by the engine tests.
class ProbeTest : public ::testing::Test {
protected:
  TTempDir FDir;

private:
  TTempDir FRuntime;
  rw::test::TRuntimeFolder FRuntimeGuard{FRuntime.Path()};
};

} // namespace

TEST_F(ProbeTest, UciOnlyEngine) {
  auto Engine = ProbeEngine(MakeScriptedEngine(FDir, "uci-only", UciPart));
  EXPECT_TRUE(Engine->SupportedProtocols().Contains(TEngineProtocol::epUCI));
  EXPECT_FALSE(Engine->SupportedProtocols().Contains(TEngineProtocol::epXBoard));
  EXPECT_EQ(Engine->ProtocolError(), "");
  EXPECT_THAT(LogOf(*Engine), HasSubstr("\tF\tNo output time out (500 ms), no \"uciok\" or "
                                        "\"feature done=1\" response found.\n"));
  EXPECT_EQ(Engine->Name(), "Uci Engine 1.0");
  EXPECT_EQ(Engine->Author(), "Ann Author");
  ASSERT_TRUE(Engine->Options());
  EXPECT_EQ(Engine->Options()->size(), 5u);
  EXPECT_EQ(Engine->Hash(), 65536u);
  EXPECT_EQ(Engine->Threads(), 64u) << "Threads is not numeric: Max_Threads counts";
  EXPECT_EQ(Engine->Variants(), "chess;atomic;chess960;");
  EXPECT_EQ(Engine->Depth1Moves(), "e2e4");
  EXPECT_EQ(Engine->Depth1Nodes(), 20u);
  EXPECT_EQ(Engine->Depth2Moves(), "d2d4");
  EXPECT_EQ(Engine->Depth2Nodes(), 400u);
  EXPECT_GT(Engine->AllocatedMemory(), 0u);
  EXPECT_GT(Engine->InitializationTime(), 0u);
}

TEST_F(ProbeTest, FullProbeSendsExactlyTheSpecifiedCommands) {
  auto Engine = ProbeEngine(MakeScriptedEngine(FDir, "both", std::string(UciPart) + XBoardPart));
  EXPECT_THAT(CommandsSent(*Engine),
              ElementsAre("xboard", "protover 2", "new", "post", "sd 1", "go", "new", "sd 2", "go",
                          "quit", "uci", "isready", "position startpos", "position startpos",
                          "go depth 1", "stop", "position startpos", "go depth 2", "stop", "quit"));
  // Both spoken: the UCI attempt's values stand, the XBoard one chose the variants.
  EXPECT_TRUE(Engine->SupportedProtocols().Contains(TEngineProtocol::epXBoard));
  EXPECT_TRUE(Engine->SupportedProtocols().Contains(TEngineProtocol::epUCI));
  EXPECT_EQ(Engine->Name(), "Uci Engine 1.0");
  EXPECT_EQ(Engine->Depth1Moves(), "e2e4");
  EXPECT_EQ(Engine->Variants(), "normal;suicide;");

  // A second probe of the same record finds the same.
  std::string Variants = Engine->Variants();
  Engine->TryProtocol();
  EXPECT_TRUE(Engine->SupportedProtocols().Contains(TEngineProtocol::epXBoard));
  EXPECT_EQ(Engine->Name(), "Uci Engine 1.0");
  EXPECT_EQ(Engine->Options()->size(), 5u);
  EXPECT_EQ(Engine->Depth2Moves(), "d2d4");
  EXPECT_EQ(Engine->Variants(), Variants);
}

TEST_F(ProbeTest, VariantsHashAndThreadsRules) {
  struct TCase {
    const char *Options;
    const char *Variants;
    uint32_t Hash, Threads;
  } Cases[] = {
      {"say option name UCI_Variant type combo default chess var chess var fischerandom\n"
       "  say option name UCI_Chess960 type check default false\n",
       "chess;fischerandom;chess960;", 0, 0},
      {"say option name UCI_Variant type combo default chess var chess var chess960\n"
       "  say option name UCI_Chess960 type check default false\n"
       "  say option name Threads type spin default 1 min 1 max 512\n",
       "chess;chess960;", 0, 512},
      {"say option name UCI_Chess960 type check default false\n"
       "  say option name hash type spin default 1 min 1 max 4294967297\n",
       "chess960;", 1, 0}, // the low 32 bits; names match in any case
      {"say option name Threads type string default 4\n", "", 0, 0},
  };
  int Index = 0;
  for (const TCase &Case : Cases) {
    std::string Script = std::string("on uci\n  say id name V\n  ") + Case.Options +
                         "  say uciok\non isready\n  say readyok\n";
    auto Engine = ProbeEngine(MakeScriptedEngine(FDir, "v" + std::to_string(Index++), Script));
    EXPECT_EQ(Engine->Variants(), Case.Variants) << Case.Options;
    EXPECT_EQ(Engine->Hash(), Case.Hash) << Case.Options;
    EXPECT_EQ(Engine->Threads(), Case.Threads) << Case.Options;
  }
}

TEST_F(ProbeTest, MissingOrLateBestMoves) {
  // Depth 1 never answers in time; its late answer ends the depth-2 wait.
  auto Engine = ProbeEngine(MakeScriptedEngine(FDir, "late", R"(
on uci
  say uciok
on isready
  say readyok
on go depth 1
  say info depth 1 nodes 5 pv a2a3
  wait 600
  say bestmove a2a3
on go depth 2
  wait 1000
  say bestmove h2h3
)"));
  EXPECT_EQ(Engine->Depth1Moves(), "a2a3") << "the analysis info's move when the wait ended";
  EXPECT_EQ(Engine->Depth2Moves(), "a2a3") << "the late answer ends the second wait";
}

// "?" asks an XBoard engine to move now: only while it still thinks. Sent to
// one that has moved, it crashes Fairy-Max and ShaMax now and then.
TEST_F(ProbeTest, MoveNowOnlyWhileTheEngineThinks) {
  auto Engine = ProbeEngine(MakeScriptedEngine(FDir, "ponderer", R"(
on protover 2
  say feature myname="Ponderer" done=1
once go
  say move e2e4
on go
  wait 900
  say move d2d4
)"));
  EXPECT_THAT(CommandsSent(*Engine),
              ElementsAre("xboard", "protover 2", "new", "post", "sd 1", "go", "new", "sd 2", "go",
                          "?", "quit", "uci", "isready", "quit"));
}

TEST_F(ProbeTest, ParserErrorsOfBothAttemptsAreJoined) {
  auto Engine = ProbeEngine(MakeScriptedEngine(FDir, "errors", R"(
on protover 2
  say feature option="Style -dial 1" done=1
on uci
  say option name Style type slider default 1
  say uciok
on isready
  say readyok
)"));
  // XBoard first, then UCI.
  EXPECT_THAT(Engine->ProtocolError(),
              ::testing::MatchesRegex(".*'dial' found\\.;Parse: 'button', 'check', 'combo', "
                                      "'spin' or 'string' expected but token 'slider' found\\."));
}

TEST_F(ProbeTest, AuthorFromTheAdapterConfiguration) {
  std::string Path = MakeScriptedEngine(FDir, "adapted", "on protover 2\n  say feature done=1\n");
  FDir.Write("adapted/Wb2Uci.eng", "[ENGINE]\r\nName=Adapted\r\nAuthor=Ada Lovelace\r\n");
  auto Engine = ProbeEngine(Path);
  EXPECT_EQ(Engine->Author(), "Ada Lovelace");
  EXPECT_TRUE(Engine->SupportedProtocols().Contains(TEngineProtocol::epXBoard));
}

TEST_F(ProbeTest, EnginesThatCannotStart) {
  std::string Refused = FDir.Write("refused/engine",
                                   std::string("\x7F"
                                               "ELF",
                                               4),
                                   0644);
  for (const std::string &Path : {FDir / "missing/engine", Refused}) {
    auto Engine = ProbeEngine(Path);
    EXPECT_TRUE(Engine->SupportedProtocols().Empty()) << Path;
    EXPECT_EQ(Engine->AllocatedMemory(), 0u) << Path;
    // Both attempts failed and said why.
    std::string Log = LogOf(*Engine);
    size_t First = Log.find("\tF\t");
    ASSERT_NE(First, std::string::npos) << Path;
    EXPECT_NE(Log.find("\tF\t", First + 1), std::string::npos) << Log;
  }
}

TEST_F(ProbeTest, CatalogueProbesEveryRecordInOrder) {
  MakeScriptedEngine(FDir, "a", UciPart);
  MakeScriptedEngine(FDir, "b", "on uci\n  say uciok\non isready\n  say readyok\n");
  TRookwell Catalogue;
  Catalogue.SetRootDirectory(FDir.Path());
  test::ScanDirectory(Catalogue);
  ASSERT_EQ(Catalogue.Engines().size(), 2u);
  std::vector<std::string> Heard;
  test::UpdateTryProtocol(Catalogue, [&](size_t AIndex, size_t ACount, const TEngine &AEngine) {
    Heard.push_back(std::to_string(AIndex) + "/" + std::to_string(ACount) + " " +
                    AEngine.FileName().substr(FDir.Path().size()));
  });
  ASSERT_EQ(Heard.size(), 2u);
  for (size_t I = 0; I < 2; ++I)
    EXPECT_EQ(Heard[I], std::to_string(I) + "/2 " +
                            Catalogue.Engines()[I]->FileName().substr(FDir.Path().size()));
  for (const auto &Engine : Catalogue.Engines())
    EXPECT_TRUE(Engine->SupportedProtocols().Contains(TEngineProtocol::epUCI));
}

// Engines that start slowly or strangely get the verdict they would get alone
// on an idle machine, and ended ones do not wait out the time-outs.
TEST_F(ProbeTest, StartUpsThatAreSlowBusyOrFinished) {
  struct {
    const char *Name;
    std::string Script;
    bool UCI;
    bool XBoard;
  } Cases[] = {
      // busy for a second before its first line, with 150 MB in hand
      {"busy", std::string("start\n  hold 150\n  burn 1000\n") + UciPart, true, false},
      // asleep as long: dead to the silence rule
      {"asleep", std::string("start\n  wait 1000\n") + UciPart, false, false},
      // GNU Chess: loses what comes with "xboard", asks for time with
      // done=0 and then works, and sleeps, before done=1
      {"forgetful",
       "start\n  burn 100\nonce xboard\n  forget-input\non protover 2\n"
       "  say feature myname=\"Forgetful\" done=0\n  burn 600\n  wait 700\n"
       "  say feature done=1\non go\n  say 1 0 0 7 e2e4\n  say move e2e4\n",
       false, true},
      {"exits", "start\n  exit 3\n", false, false},
  };
  for (const auto &Case : Cases) {
    auto Engine = ProbeEngine(MakeScriptedEngine(FDir, Case.Name, Case.Script));
    EXPECT_EQ(Engine->SupportedProtocols().Contains(TEngineProtocol::epUCI), Case.UCI) << Case.Name;
    EXPECT_EQ(Engine->SupportedProtocols().Contains(TEngineProtocol::epXBoard), Case.XBoard)
        << Case.Name << "\n"
        << LogOf(*Engine);
    if (std::string(Case.Name) == "exits") {
      EXPECT_THAT(LogOf(*Engine), HasSubstr("Ended before it was ready (exit code 3)."));
      EXPECT_THAT(LogOf(*Engine), Not(HasSubstr("time out")));
    }
  }
}

// XBoard engines are asked to post their thinking, and both searches start
// from the start position.
TEST_F(ProbeTest, XBoardSearchesPostAndStartFromTheStartPosition) {
  auto Engine = ProbeEngine(MakeScriptedEngine(FDir, "xb", R"(
on protover 2
  say feature myname="Poster" done=1
on post
  say # posting
on go
  say 1 12 0 31 e2e4
  say move e2e4
)"));
  EXPECT_EQ(Engine->Depth1Nodes(), 31u);
  EXPECT_EQ(Engine->Depth2Moves(), "e2e4") << "White's move again, not Black's reply";
  EXPECT_EQ(Engine->Depth2Nodes(), 31u);
}

// Debian's engines, probed as the catalogue does. gnuchessx and gnuchessu
// start "gnuchess" by name, as from a user's PATH with /usr/games on it.
TEST_F(ProbeTest, DebianEnginesSpeakTheirProtocols) {
  const std::string Path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (Path + ":/usr/games").c_str(), 1);
  struct {
    const char *Name;
    bool XBoard;
    bool UCI;
    // Started as gnuchessx (gnuchess --xboard), GNU Chess 6.2.7 now and then
    // holds all its input until "quit" arrives, whatever is sent before:
    // it gets a few chances.
    int Tries = 1;
  } Cases[] = {
      {"gnuchess", true, false}, {"gnuchessx", true, false, 5}, {"gnuchessu", false, true},
      {"fairymax", true, false}, {"sjeng", true, false},        {"hachu", true, false},
      {"sjaakii", true, true},
  };
  for (const auto &Case : Cases) {
    const std::string Program = std::string("/usr/games/") + Case.Name;
    if (!std::filesystem::exists(Program)) {
      ADD_FAILURE() << Program << " is missing: run scripts/setup.sh";
      continue;
    }
    auto Engine = ProbeEngine(Program);
    for (int Try = 1;
         Try < Case.Tries && !Engine->SupportedProtocols().Contains(TEngineProtocol::epXBoard);
         ++Try)
      Engine = ProbeEngine(Program);
    EXPECT_EQ(Engine->SupportedProtocols().Contains(TEngineProtocol::epXBoard), Case.XBoard)
        << Case.Name << "\n"
        << LogOf(*Engine);
    EXPECT_EQ(Engine->SupportedProtocols().Contains(TEngineProtocol::epUCI), Case.UCI) << Case.Name;
  }
  setenv("PATH", Path.c_str(), 1);
}

// An engine's time is the time in which none of its threads ran or waited
// (idle) and in which any of them ran: eight threads that keep two
// processors busy are busy all the time, not waiting most of it.
TEST_F(ProbeTest, AnEngineWithManyThreadsKeepsItsOwnTime) {
  rw::test::TLoadLock Lock; // its eight threads are a load of their own
  auto Engine = ProbeEngine(MakeScriptedEngine(FDir, "threads", R"(
on uci
  say id name Eight Threads
  burn-threads 8 300
  say uciok
on isready
  say readyok
on go depth 1
  burn-threads 8 1000
  say bestmove e2e4
on go depth 2
  say bestmove d2d4
)"));
  const unsigned Cores = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ(Engine->Status(), "OK") << LogOf(*Engine);
  // At least the processor time over the processors it had.
  EXPECT_GE(TimeSpanToMilliseconds(Engine->InitializationTime()), 8 * 300 / Cores / 2)
      << "the threads' waiting for each other is no one else's doing";
  if (Cores < 8) {
    EXPECT_EQ(Engine->Depth1Moves(), "") << "its search is cut at 400 ms of its own time\n"
                                         << LogOf(*Engine);
  }
}

// The XBoard greeting's pauses are ours: an engine that answers at once
// takes as long to be ready in XBoard as in UCI.
TEST_F(ProbeTest, XBoardInitializationLeavesOutTheGreetingPauses) {
  auto Initialization = [this](const std::string &AName, const std::string &AScript) {
    TProbeResult Result = TProbe(MakeScriptedEngine(FDir, AName, AScript), "").Run();
    EXPECT_EQ(Result.Status, "OK") << AName;
    return int64_t(TimeSpanToMilliseconds(Result.InitializationTime));
  };
  // In pairs, one right after the other, so that a busy machine weighs on
  // both alike; the best pair tells. The pauses alone take 30 ms and more.
  int64_t Best = INT64_MAX;
  std::string Seen;
  for (int Try = 0; Try < 5; ++Try) {
    const int64_t XBoard =
        Initialization("xb" + std::to_string(Try), "on protover 2\n  say feature done=1\n");
    const int64_t Uci = Initialization("uci" + std::to_string(Try),
                                       "on uci\n  say uciok\non isready\n  say readyok\n");
    Best = std::min(Best, XBoard - Uci);
    Seen += " " + std::to_string(XBoard) + "/" + std::to_string(Uci);
  }
  EXPECT_LT(Best, 20) << "XBoard/UCI ms:" << Seen;
}

// toga2 clears its hash on "isready" for about half a second: the probe waits
// for "readyok" while the engine works, so the first search gets its own
// time. An engine that never answers "isready" is still a UCI engine.
TEST_F(ProbeTest, TheFirstSearchWaitsForReadyOk) {
  auto Busy = ProbeEngine(MakeScriptedEngine(FDir, "busy", R"(
on uci
  say id name Busy
  say uciok
on isready
  burn 600
  say readyok
on go depth 1
  say info depth 1 nodes 20 pv e2e4
  say bestmove e2e4
)"));
  EXPECT_EQ(Busy->Depth1Moves(), "e2e4");
  EXPECT_EQ(Busy->Depth1Nodes(), 20u);
  auto Mute = ProbeEngine(MakeScriptedEngine(FDir, "mute", "on uci\n  say uciok\n"));
  EXPECT_TRUE(Mute->SupportedProtocols().Contains(TEngineProtocol::epUCI));
}

// A cancel reaches the wait that runs: the probe does not sit out the
// engine's allowance, and the engine is ended at once.
TEST_F(ProbeTest, CancelEndsTheRunningWait) {
  // It asks for more time and never says it is done: three seconds of
  // waiting in each attempt.
  const std::string Path = MakeScriptedEngine(
      FDir, "dawdler", "on protover 2\n  say feature done=0\non uci\n  say id name Dawdler\n");
  std::atomic<bool> Cancel{false};
  std::chrono::steady_clock::time_point Cancelled;
  std::thread Canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Cancelled = std::chrono::steady_clock::now();
    Cancel.store(true);
  });
  TProbeResult Result = TProbe(Path, "").Run(&Cancel);
  const auto Returned = std::chrono::steady_clock::now();
  Canceller.join();
  EXPECT_LT(Returned - Cancelled, std::chrono::milliseconds(1500))
      << "the attempt would have waited three seconds";
  EXPECT_TRUE(Result.SupportedProtocols.Empty());
  EXPECT_EQ(Result.Status, "Interrupted");
}

// Engines that fail: every failure is contained in its record and said in
// words, and nothing of the engine stays behind.
namespace {

std::string ReadLog(const std::string &AFileName) {
  std::string Content;
  TTempDir::ReadFile(AFileName, Content);
  return Content;
}

// A 64-bit little-endian ELF header of machine AMachine; with AInterpreter
// one program header that names it as the program loader.
std::string ElfFile(uint16_t AMachine, const std::string &AInterpreter = {}) {
  std::string Result(64, '\0');
  std::memcpy(Result.data(),
              "\x7F"
              "ELF\x02\x01\x01",
              7);
  auto Put = [&Result](size_t AAt, uint64_t AValue, size_t ASize) {
    if (Result.size() < AAt + ASize)
      Result.resize(AAt + ASize, '\0');
    for (size_t I = 0; I < ASize; ++I)
      Result[AAt + I] = char((AValue >> (8 * I)) & 0xFF);
  };
  Put(16, 2, 2); // an executable
  Put(18, AMachine, 2);
  Put(20, 1, 4);
  Put(52, 64, 2); // header size
  if (!AInterpreter.empty()) {
    Put(32, 64, 8); // program headers at 64
    Put(54, 56, 2);
    Put(56, 1, 2);
    Put(64, 3, 4); // the program loader's name
    Put(64 + 8, 120, 8);
    Put(64 + 32, AInterpreter.size() + 1, 8);
    Result.resize(120, '\0');
    Result += AInterpreter;
    Result += '\0';
  }
  return Result;
}

} // namespace

TEST_F(ProbeTest, StatusSaysWhyInWords) {
  constexpr uint16_t AArch64 = 183, X8664 = 62;
  struct TCase {
    const char *Name;
    std::string Path;
    std::string Status;
    bool Answered;
  } const Cases[] = {
      {"answers", MakeScriptedEngine(FDir, "answers", UciPart), "OK", true},
      {"foreign", FDir.Write("foreign/engine", ElfFile(AArch64), 0755),
       "Cannot start: exec format error (built for another processor)", false},
      {"loader", FDir.Write("loader/engine", ElfFile(X8664, "/nonexistent/ld-musl.so.1"), 0755),
       "Cannot start: program loader /nonexistent/ld-musl.so.1 not found", false},
      {"interpreter", FDir.Write("interpreter/engine.py", "#!/nonexistent/python3\n", 0755),
       "Cannot start: interpreter /nonexistent/python3 not found", false},
      {"cr", FDir.Write("cr/engine.sh", "#!/bin/sh\r\necho uciok\r\n", 0755),
       "Cannot start: interpreter /bin/sh not found (its first line ends in CR: Windows line "
       "ends?)",
       false},
      {"windows", FDir.Write("windows/engine.exe", "MZ\x90", 0644), "Not executable", false},
      {"exits", MakeScriptedEngine(FDir, "exits", "start\n  exit 3\n"),
       "Exited with code 3 before answering", false},
      {"sigill", MakeScriptedEngine(FDir, "sigill", "start\n  signal 4\n"),
       "Killed by SIGILL (illegal instruction: built for a newer processor?)", false},
      {"crashes",
       MakeScriptedEngine(FDir, "crashes", std::string("once go depth 1\n  signal 11\n") + UciPart),
       "Crashed (SIGSEGV) during the depth-1 search", true},
      {"silent", MakeScriptedEngine(FDir, "silent", "# nothing\n"), "No answer in XBoard or UCI",
       false},
      // Wrappers that miss what they start, as gnuchessu does without
      // /usr/games on PATH, and programs that miss a library.
      {"wrapper", FDir.Write("wrapper/engine", "#!/bin/sh\nno-such-engine-here --uci\n", 0755),
       "Exited with code 127 before answering: no-such-engine-here: not found", false},
      {"library",
       FDir.Write("library/engine",
                  "#!/bin/sh\necho \"$0: error while loading shared libraries: libfoo.so.1: "
                  "cannot open shared object file: No such file or directory\" >&2\nexit 127\n",
                  0755),
       "Exited with code 127 before answering: error while loading shared libraries: libfoo.so.1",
       false},
      {"denied",
       FDir.Write("denied/engine", "#!/bin/sh\necho \"cannot run it\" >&2\nexit 126\n", 0755),
       "Exited with code 126 before answering: cannot run it", false},
      {"plain-exit",
       FDir.Write("plain/engine", "#!/bin/sh\necho \"bad option\" >&2\nexit 2\n", 0755),
       "Exited with code 2 before answering", false},
  };
  for (const TCase &Case : Cases) {
    TEngine Engine;
    Engine.SetFileName(Case.Path);
    Engine.TryProtocol();
    EXPECT_EQ(Engine.Status(), Case.Status) << Case.Name << "\n" << ReadLog(Engine.LogFileName());
    EXPECT_EQ(!Engine.SupportedProtocols().Empty(), Case.Answered) << Case.Name;
  }
}

// A crash at random is not an engine's verdict: an attempt that answered and
// then ended during a search runs once more, and the record says what
// happened the first time.
TEST_F(ProbeTest, AnEngineThatCrashedOnceIsTriedAgain) {
  // The second start (the first in UCI) crashes, the others do not: the
  // wrapper counts its starts beside itself, which the sandbox allows only
  // when asked to, and starts one of two engines beside it.
  const std::string Folder = FDir.MakeDir("flaky");
  const std::pair<std::string, std::string> Engines[] = {
      {"crashing", std::string("once go depth 2\n  signal 11\n") + UciPart}, {"sound", UciPart}};
  for (const auto &[Name, Script] : Engines) {
    std::filesystem::create_symlink(RW_SCRIPTED_ENGINE, Folder + Name);
    FDir.Write("flaky/" + Name + ".script", Script);
  }
  const std::string Flaky =
      FDir.Write("flaky/engine",
                 "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho >> starts\n"
                 "if [ \"$(wc -l < starts)\" -eq 2 ]; then exec ./crashing; fi\nexec ./sound\n",
                 0755);
  SetSandboxSettings({true, true, {}, {}});
  TEngine Engine;
  Engine.SetFileName(Flaky);
  Engine.TryProtocol();
  SetSandboxSettings({});
  EXPECT_THAT(Engine.Status(),
              ::testing::StartsWith("OK (crashed once: SIGSEGV during the depth-2 search)"))
      << ReadLog(Engine.LogFileName());
  EXPECT_EQ(Engine.Depth2Moves(), "d2d4");
  EXPECT_THAT(ReadLog(Engine.LogFileName()), HasSubstr("trying once more"));
}

// An engine that answers only once told to quit held its answer back (GNU
// Chess as gnuchessx does, at random): it is started again, on one
// processor, a few times. One silent for good is not.
TEST_F(ProbeTest, AnEngineThatHoldsItsAnswerBackIsStartedAgainOnOneProcessor) {
  const std::string Holder =
      FDir.Write("holder/engine",
                 "#!/bin/sh\nwhile read Line; do\n  if [ \"$Line\" = quit ]; then echo \"bye "
                 "$(nproc)\"; exit 0; fi\ndone\n",
                 0755);
  TEngine Engine;
  Engine.SetFileName(Holder);
  Engine.TryProtocol();
  const std::string Log = ReadLog(Engine.LogFileName());
  EXPECT_EQ(Engine.Status(), "No answer in XBoard or UCI");
  size_t Restarts = 0;
  for (size_t At = Log.find("on one processor"); At != std::string::npos;
       At = Log.find("on one processor", At + 1))
    ++Restarts;
  EXPECT_EQ(Restarts, 3u) << Log;
  size_t OneProcessor = 0;
  for (size_t At = Log.find("Engine->: bye 1\n"); At != std::string::npos;
       At = Log.find("Engine->: bye 1\n", At + 1))
    ++OneProcessor;
  EXPECT_GE(OneProcessor, 3u) << "each start again runs on one processor\n" << Log;

  auto Silent = ProbeEngine(MakeScriptedEngine(FDir, "silent", "# nothing\n"));
  EXPECT_EQ(Silent->Status(), "No answer in XBoard or UCI");
  EXPECT_THAT(LogOf(*Silent), Not(HasSubstr("once more")));
}

// The engine's own complaints end up in its traffic log, marked, and only
// their end when there are many.
TEST_F(ProbeTest, StandardErrorTailGoesToTheTrafficLog) {
  TEngine Engine;
  Engine.SetFileName(MakeScriptedEngine(
      FDir, "complains",
      "start\n  flood-stderr 99996 noise\n  stderr cannot find the book: no such file\n"
      "  exit 2\n"));
  Engine.TryProtocol();
  EXPECT_EQ(Engine.Status(), "Exited with code 2 before answering");
  const std::string Log = ReadLog(Engine.LogFileName());
  EXPECT_THAT(Log, HasSubstr("Engine stderr: cannot find the book: no such file\n"));
  EXPECT_THAT(Log, HasSubstr("bytes before them left out"));
  EXPECT_LT(Log.size(), 2 * 2 * 8192u) << "only the end of the flood is kept, in each attempt";
}

// The figure is the engine's own: not the size of the program that started
// it, of which the engine was a copy for a moment.
TEST_F(ProbeTest, MemoryOfAnEngineThatExitsAtOnceIsItsOwn) {
  std::vector<char> Ballast(size_t(256) << 20, 1);
  for (size_t I = 0; I < Ballast.size(); I += 4096)
    Ballast[I] = char(I);
  TEngine Engine;
  Engine.SetFileName(MakeScriptedEngine(FDir, "brief", "start\n  exit 1\n"));
  Engine.TryProtocol();
  EXPECT_LT(Engine.AllocatedMemory(), uint64_t(128) << 20) << int(Ballast[4096]);
}

// A log that cannot be opened, or a consumer that fails, ends neither the
// probe nor the pass in a hang: the records go on, and nothing runs after.
TEST_F(ProbeTest, PassContainsWhatGoesWrong) {
  for (const char *Name : {"a", "b", "c"})
    MakeScriptedEngine(FDir, Name, UciPart);
  TRookwell Catalogue;
  Catalogue.SetRootDirectory(FDir.Path());
  test::ScanDirectory(Catalogue);
  std::vector<TProbeTarget> Targets = Catalogue.ProbeTargets();
  ASSERT_EQ(Targets.size(), 3u);
  Targets[1].LogFileName = FDir / "missing/folder/engine.log";
  TProbePass Pass(Targets);
  Pass.SetJobs(2);
  std::vector<std::string> Statuses(3);
  Pass.SetOnProgress([&](const TProbeEvent &AEvent) {
    if (!AEvent.Started)
      Statuses[AEvent.Index] = AEvent.Result.Status;
  });
  Pass.Run();
  EXPECT_THAT(Statuses, ::testing::ElementsAre("OK", "OK", "OK"));

  TProbePass Failing(Targets);
  Failing.SetJobs(2);
  Failing.SetOnProgress([](const TProbeEvent &AEvent) {
    if (!AEvent.Started)
      throw std::runtime_error("the consumer failed");
  });
  EXPECT_THROW(Failing.Run(), std::runtime_error);
}

// The small C engine whose Windows build the Wine tests start, built for
// Linux: what it answers here is what a Windows start must read as well.
TEST_F(ProbeTest, TheSmallCEngineSpeaksBothProtocols) {
  const std::string Path = FDir.MakeDir("pane") + "pane";
  std::filesystem::copy_file(RW_WINDOWS_ENGINE_NATIVE, Path);
  auto Engine = ProbeEngine(Path);
  EXPECT_EQ(Engine->Status(), "OK") << ReadLog(Engine->LogFileName());
  EXPECT_TRUE(Engine->SupportedProtocols().Contains(TEngineProtocol::epXBoard));
  EXPECT_TRUE(Engine->SupportedProtocols().Contains(TEngineProtocol::epUCI));
  EXPECT_EQ(Engine->Name(), "Window Pane 1.2");
  EXPECT_EQ(Engine->Author(), "Rookwell Test Bench");
  EXPECT_EQ(Engine->ProtocolError(), "");
  ASSERT_TRUE(Engine->Options());
  std::vector<std::pair<std::string, TArgumentKind>> Options;
  for (const TOptionValue &Option : *Engine->Options())
    Options.emplace_back(Option.Name, Option.Kind);
  using enum TArgumentKind;
  EXPECT_THAT(Options,
              ElementsAre(std::pair("Hash", akNumericalInterval),
                          std::pair("Threads", akNumericalInterval),
                          std::pair("Own Book", akSwitch), std::pair("Style", akCombo),
                          std::pair("Book File", akString), std::pair("Clear Hash", akButton),
                          std::pair("UCI_Chess960", akSwitch)));
  EXPECT_EQ(Engine->Hash(), 1024u);
  EXPECT_EQ(Engine->Threads(), 64u);
  EXPECT_EQ(Engine->Variants(), "normal;fischerandom;");
  EXPECT_EQ(Engine->Depth1Moves(), "e2e4");
  EXPECT_EQ(Engine->Depth1Nodes(), 21u);
  EXPECT_EQ(Engine->Depth2Moves(), "e2e4");
  EXPECT_EQ(Engine->Depth2Nodes(), 201u);
  EXPECT_THAT(LogOf(*Engine), HasSubstr("Engine->: 2 0 "));
}

// A 32-bit Windows engine needs 32-bit Wine; without it the status says
// which package brings it.
TEST_F(ProbeTest, A32BitWindowsEngineWithout32BitWineSaysWhatToInstall) {
  if (std::string(RW_WINDOWS_ENGINE_X86_EXE).empty())
    GTEST_SKIP() << "the 32-bit Windows test engine was not built: install gcc-mingw-w64-i686";
  if (!InstalledWine().Loader32.empty())
    GTEST_SKIP() << "32-bit Wine (wine32) is installed: nothing to say";
  const std::string Path = FDir.MakeDir("pane32") + "pane32.exe";
  std::filesystem::copy_file(RW_WINDOWS_ENGINE_X86_EXE, Path);
  // Any Wine prefix goes to the test's folder, not the user's.
  const char *Data = std::getenv("XDG_DATA_HOME");
  const std::string OldData = Data != nullptr ? Data : "";
  setenv("XDG_DATA_HOME", FDir.MakeDir("data").c_str(), 1);
  auto Engine = ProbeEngine(Path);
  if (Data != nullptr)
    setenv("XDG_DATA_HOME", OldData.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  EXPECT_THAT(Engine->Status(), HasSubstr("wine32"));
  EXPECT_TRUE(Engine->SupportedProtocols().Empty());
}
