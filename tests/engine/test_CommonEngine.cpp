// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uCommonEngine.h"
#include "engine/uEngineExceptions.h"

#include <gtest/gtest.h>

#include <thread>

namespace rw {
namespace {

// Records the moves it is given and rejects "xx".
class TRecordingEngine : public TCommonEngine {
public:
  // The rejection comes before the base call, so a refused move neither changes the side to move
  // nor gets recorded. The index test below relies on both.
  void DoMove(const std::string &AMove) override {
    if (AMove == "xx")
      throw EArgumentException("Illegal move xx.");
    TCommonEngine::DoMove(AMove);
    Moves.push_back(AMove);
  }
  void SetStartPos() override {}
  // There is no engine to wait for, so perft ends at once with 0 nodes and GetPerft can be tested
  // for its argument check and its power request alone.
  uint64_t WaitForPerft(uint64_t) override { return 0; }
  using TCommonEngine::PowerRequest;

  std::vector<std::string> Moves;
};

TEST(CommonEngine, StartsIdle) {
  TRecordingEngine Engine;
  EXPECT_FALSE(Engine.IsReady());
  EXPECT_FALSE(Engine.Terminated());
  EXPECT_EQ(Engine.SideToMove(), 0);
  EXPECT_EQ(Engine.Options()->DefinedCount(), 0);
  EXPECT_EQ(Engine.LevelManager().MyLevel(), nullptr);
  EXPECT_EQ(Engine.PowerRequest().Title(), "Analysis in progress");
  EXPECT_EQ(Engine.PowerRequest().RequestType(), TPowerRequestType::PowerRequestExecutionRequired);
}

// A move ends at a space, and further spaces or tabs after it are skipped: "e2e4 \t e7e5" gives
// two moves. A tab without a space before it does not split, and a leading space yields an empty
// first move, while a trailing one yields nothing.
TEST(CommonEngine, DoMovesSplitsAtBlanks) {
  const struct {
    const char *Text;
    std::vector<std::string> Moves;
  } Cases[] = {
      {"e2e4 e7e5", {"e2e4", "e7e5"}},
      {"e2e4  e7e5", {"e2e4", "e7e5"}},
      {"e2e4 \t e7e5", {"e2e4", "e7e5"}},
      {"", {}},
      {" e2e4", {"", "e2e4"}},
      {"e2e4\te7e5", {"e2e4\te7e5"}},
      {"e2e4 ", {"e2e4"}},
  };
  for (const auto &Case : Cases) {
    TRecordingEngine Engine;
    Engine.DoMoves(Case.Text);
    EXPECT_EQ(Engine.Moves, Case.Moves) << "'" << Case.Text << "'";
  }
}

// Both indices count from 1. In "e2e4 xx e7e5" the rejected move is the second, and position 9 is
// where "e7e5" starts, because the scan has already passed "xx" and its blank.
TEST(CommonEngine, DoMovesNamesTheRejectedMove) {
  TRecordingEngine Engine;
  try {
    Engine.DoMoves("e2e4 xx e7e5");
    ADD_FAILURE() << "no error";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), "(MoveIndex: 2, StringIndex: 9): Illegal move xx.");
    // The outer message adds the position and the original exception stays nested inside it, so
    // the last message in the chain is the bare reason.
    EXPECT_EQ(ExceptionMessages(std::current_exception()).back(), "Illegal move xx.");
  }
  // Moves before the faulty one stay made: after "e2e4" it is side 1's turn. DoMoves does not roll
  // back, so a caller must set the position again if it wants the old one.
  EXPECT_EQ(Engine.Moves, std::vector<std::string>{"e2e4"});
  EXPECT_EQ(Engine.SideToMove(), 1);
}

// A filter belongs to the position it was set in; after a move its root moves mean nothing.
TEST(CommonEngine, DoMovesClearsTheRootFilter) {
  TRecordingEngine Engine;
  Engine.RootMoves().Exclude("e2e4");
  Engine.DoMoves("d2d4");
  EXPECT_TRUE(Engine.RootMoves().AcceptAll());
}

// NewGame resets both side and filter, whereas setting a position resets the filter alone and
// leaves the side as it was set before, here 1.
TEST(CommonEngine, NewGameAndPositionResetSideAndFilter) {
  TRecordingEngine Engine;
  Engine.DoMove("e2e4");
  Engine.RootMoves().Exclude("e7e5");
  Engine.NewGame();
  EXPECT_EQ(Engine.SideToMove(), 0);
  EXPECT_TRUE(Engine.RootMoves().AcceptAll());

  Engine.RootMoves().Exclude("e7e5");
  Engine.SetSideToMove(1);
  Engine.SetPositionFromString("whatever");
  EXPECT_TRUE(Engine.RootMoves().AcceptAll());
  EXPECT_EQ(Engine.SideToMove(), 1) << "the base leaves the side to move alone";
}

TEST(CommonEngine, StartRefusesASecondSearch) {
  TRecordingEngine Engine;
  // A leftover count from an earlier search, so that the 0 after Start proves the clearing.
  Engine.AnalysisInfo().SetNodes(99);
  Engine.Start();
  EXPECT_TRUE(Engine.AnalysisInfo().IsClockRunning());
  EXPECT_EQ(Engine.AnalysisInfo().Nodes(), 0u) << "cleared";
  EXPECT_EQ(Engine.PowerRequest().Count(), 1u);
  // The running clock marks a search under way. The refusal must come before the power request is
  // raised, otherwise the count would reach 2 and one Stop would not bring it back to 0.
  try {
    Engine.Start();
    ADD_FAILURE() << "no error";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), "Engine is running.");
  }
  EXPECT_EQ(Engine.PowerRequest().Count(), 1u);

  // The search's end gives the keep-awake request back.
  Engine.AnalysisInfo().StopClock();
  // Stop gives the request back even though the clock has already stopped, and a second Stop must
  // not push the count below 0.
  Engine.Stop();
  EXPECT_EQ(Engine.PowerRequest().Count(), 0u);
  Engine.Stop();
  EXPECT_EQ(Engine.PowerRequest().Count(), 0u);
}

TEST(CommonEngine, PerftNeedsAPositiveDepth) {
  TRecordingEngine Engine;
  for (int Depth : {0, -3}) {
    try {
      Engine.GetPerft(Depth);
      ADD_FAILURE() << "no error for " << Depth;
    } catch (const EArgumentOutOfRangeException &E) {
      EXPECT_STREQ(E.what(), "Perft requires positive number argument.");
    }
  }
  // The smallest accepted depth goes through and raises the keep-awake request, as a search does.
  Engine.GetPerft(1);
  EXPECT_EQ(Engine.PowerRequest().Count(), 1u);
}

// The time from Initialize to the first readiness is kept. Repeating the readiness or withdrawing
// it leaves the value alone.
TEST(CommonEngine, ReadinessCapturesTheInitialisationTimeOnce) {
  TRecordingEngine Engine;
  Engine.Initialize();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Engine.SetIsReady(true);
  const TTimeSpan First = Engine.InitializationTime();
  EXPECT_GE(TimeSpanToMilliseconds(First), 20u);
  // The pause makes a second capture visible: it would add at least 5 ms to the first value.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Engine.SetIsReady(true);
  EXPECT_EQ(Engine.InitializationTime(), First);
  Engine.SetIsReady(false);
  EXPECT_FALSE(Engine.IsReady());
  EXPECT_EQ(Engine.InitializationTime(), First);
}

} // namespace
} // namespace rw
