// SPDX-License-Identifier: GPL-3.0-or-later
// Whole conversations with the chess engines that Debian packages; the setup
// script installs them.
#include "engine/uEngineExceptions.h"
#include "engine/uUCI.h"
#include "engine/uWinBoard.h"
#include "options/uArgumentKinds.h"
#include "uEngineTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>

namespace rw {
namespace {

using test::TMemoryLogger;

bool LooksLikeAMove(const std::string &AMove) {
  static const std::regex Move("[a-h][1-8][a-h][1-8][qrbn]?");
  return std::regex_match(AMove, Move);
}

const TNumericalIntervalArgument *Spin(TExternalEngine &AEngine, const std::string &AName) {
  return dynamic_cast<const TNumericalIntervalArgument *>(AEngine.Options()->FindByString(AName));
}

struct TRealConversation {
  explicit TRealConversation(const std::string &APath) {
    if (!std::filesystem::exists(APath))
      ADD_FAILURE() << APath << " is missing: run scripts/setup.sh";
    Engine.SetFileName(APath);
    Engine.SetLogger(&Traffic);
  }
  ~TRealConversation() { Engine.Finalize(); }

  // Searches to the depth as the probe does and gives the best move.
  std::string Search(int ADepth, uint64_t ATimeOut) {
    if (auto *Level = dynamic_cast<TMaximalDepthLevel *>(Engine.LevelManager().MyLevel())) {
      Level->SetValue(ADepth);
    } else {
      auto New = std::make_unique<TMaximalDepthLevel>();
      New->SetValue(ADepth);
      Engine.LevelManager().SetMyLevel(std::move(New));
    }
    Engine.Start();
    Engine.WaitForBestMove(ATimeOut);
    const std::string Result = Engine.AnalysisInfo().BestMove();
    Engine.Stop();
    return Result;
  }

  TMemoryLogger Traffic;
  TExternalEngine Engine;
};

TEST(RealEngine, StockfishSpeaksUCI) {
  TRealConversation Conversation("/usr/games/stockfish");
  TExternalEngine &Engine = Conversation.Engine;
  // Stockfish 15.1 loads its network before it reads "uci" and is silent
  // meanwhile, about half a second on a busy machine: the test is about the
  // conversation, not about this machine's speed.
  Engine.SetNoOutputTimeOut(10000);
  Engine.SetTotalTimeOut(20000);
  Engine.Initialize();
  Engine.InitializeUCI();
  Engine.WaitForReady();
  EXPECT_TRUE(Engine.Title().starts_with("Stockfish")) << Engine.Title();
  EXPECT_NE(Engine.Author(), "");
  const auto *Hash = Spin(Engine, "Hash");
  const auto *Threads = Spin(Engine, "Threads");
  ASSERT_NE(Hash, nullptr);
  ASSERT_NE(Threads, nullptr);
  EXPECT_EQ(Hash->NumericalInterval().MinimalValue(), 1);
  EXPECT_GE(Hash->NumericalInterval().MaximalValue(), 1024);
  EXPECT_EQ(Threads->DefaultValue(), 1);
  EXPECT_NE(dynamic_cast<TSwitchArgument *>(Engine.Options()->FindByString("UCI_Chess960")),
            nullptr);
  EXPECT_EQ(Engine.ProtocolError(), "");

  Engine.SetStartPos();
  const std::string Depth1 = Conversation.Search(1, 2000);
  EXPECT_TRUE(LooksLikeAMove(Depth1)) << Depth1;
  EXPECT_GT(Engine.AnalysisInfo().Nodes(), 0u);
  EXPECT_GE(Engine.AnalysisInfo().Depth(), 1);
  const std::string Depth2 = Conversation.Search(2, 2000);
  EXPECT_TRUE(LooksLikeAMove(Depth2)) << Depth2;
  EXPECT_GT(Engine.AnalysisInfo().Nodes(), 0u);
  EXPECT_GT(Engine.AllocatedMemory(), 0u);
  Engine.Finalize();
  EXPECT_EQ(Engine.ProtocolError(), "");

  const auto Sent = Conversation.Traffic.Sent();
  EXPECT_EQ(Sent, (std::vector<std::string>{"uci", "isready", "position startpos",
                                            "position startpos", "go depth 1", "stop",
                                            "position startpos", "go depth 2", "stop", "quit"}));
  EXPECT_TRUE(Conversation.Traffic.Holds("Engine->: uciok"));
  EXPECT_TRUE(Conversation.Traffic.Holds("Engine->: bestmove " + Depth1));
}

TEST(RealEngine, FairymaxSpeaksXBoard) {
  TRealConversation Conversation("/usr/games/fairymax");
  TExternalEngine &Engine = Conversation.Engine;
  Engine.SetNoOutputTimeOut(10000);
  Engine.SetTotalTimeOut(20000);
  Engine.Initialize();
  Engine.InitializeXBoard();
  Engine.WaitForReady();
  EXPECT_TRUE(Engine.Title().starts_with("Fairy-Max")) << Engine.Title();
  ASSERT_FALSE(Engine.Variants().empty());
  EXPECT_EQ(Engine.Variants().front(), "normal");
  EXPECT_EQ(Engine.Options()->FindByString("UCI_Variant"), nullptr);
  EXPECT_NE(Spin(Engine, "Resign Threshold"), nullptr);
  EXPECT_NE(dynamic_cast<TButtonArgument *>(Engine.Options()->FindByString("Clear Hash")), nullptr);
  EXPECT_EQ(Engine.ProtocolError(), "");

  Engine.SetStartPos();
  // Fairy-Max prints no thinking unless asked with "post", which the
  // conversation never sends: the node count stays 0.
  const std::string Depth1 = Conversation.Search(1, 2000);
  EXPECT_TRUE(LooksLikeAMove(Depth1)) << Depth1;
  const std::string Depth2 = Conversation.Search(2, 2000);
  EXPECT_TRUE(LooksLikeAMove(Depth2)) << Depth2;
  EXPECT_GT(Engine.AllocatedMemory(), 0u);
  Engine.Finalize();

  EXPECT_EQ(
      Conversation.Traffic.Sent(),
      (std::vector<std::string>{"xboard", "protover 2", "new", "sd 1", "go", "sd 2", "go", "quit"}))
      << "no \"?\" to an engine that has moved: Fairy-Max crashes on it now and then";
  EXPECT_TRUE(Conversation.Traffic.Holds("Engine->: feature done=1"));
}

// The other dialect gets no answer that makes the engine ready. Fairy-Max
// takes "uci" and "isready" for moves it cannot read, and in about half of
// all runs that crashes it (SIGSEGV): both are what the engine does.
TEST(RealEngine, FairymaxIgnoresUCI) {
  TRealConversation Conversation("/usr/games/fairymax");
  Conversation.Engine.Initialize();
  Conversation.Engine.InitializeUCI();
  try {
    Conversation.Engine.WaitForReady();
    ADD_FAILURE() << "ready in UCI";
  } catch (const ETimeOutException &) {
  } catch (const EEngineEndedException &E) {
    const std::optional<TChildEnd> End = Conversation.Engine.EngineEnd();
    ASSERT_TRUE(End.has_value()) << E.what();
    EXPECT_EQ(End->Signal, SIGSEGV) << E.what();
  }
  EXPECT_FALSE(Conversation.Engine.IsReady());
}

} // namespace
} // namespace rw
