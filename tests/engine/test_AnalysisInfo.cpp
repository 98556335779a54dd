// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uAnalysisInfo.h"
#include "engine/uEngineExceptions.h"
#include "engine/uRootMoves.h"

#include <gtest/gtest.h>

namespace rw {
namespace {

// An analysis info on a 1-kHz clock that the test moves by hand.
class AnalysisInfoTest : public ::testing::Test {
protected:
  uint64_t Now = 0;
  // The timer reads Now through the captured pointer, so assigning to Now moves the clock, one
  // tick being a millisecond. Info refers to Timer, so the three must stay declared in this order.
  TMainTimer Timer{TMeasureType::mtPerformanceCounter, {1000, [this] { return Now; }}};
  TAnalysisInfo Info{nullptr, Timer};

  // Clear stops the clock, so the restart has to come second; the other way round, the search
  // would run without time.
  void StartSearch() {
    Info.Clear();
    Info.RestartClock();
  }
};

TEST_F(AnalysisInfoTest, ActualVariationIsTheNewest) {
  StartSearch();
  EXPECT_EQ(Info.ActualAnalysis(), nullptr);
  EXPECT_EQ(Info.LastAnalysis(), nullptr);

  TSubtreeStatus Status;
  Status.Score = 31;
  // One more than 32 bits can hold plus 5, so the stored variation keeps 5. The selective depth of
  // 300 is likewise cut to 8 bits, 300 - 256 = 44.
  Info.SetNodes(0x1'0000'0005ull);
  Info.SetDepth(3);
  Info.SetSelDepth(300);
  Now = 7;
  Info.AddAnalysis(Status, {"e2e4", "e7e5"});
  ASSERT_NE(Info.ActualAnalysis(), nullptr);
  EXPECT_EQ(Info.ActualAnalysis(), Info.GetAnalysis(0));
  EXPECT_EQ(Info.BestMove(), "e2e4");
  // The time at which the best move last changed, taken from the search clock: 7 here and 9 after
  // the next variation.
  EXPECT_EQ(Info.BestMoveSince(), 7u);
  const TAnalysis &First = *Info.GetAnalysis(0);
  EXPECT_EQ(First.Status.Score, 31);
  EXPECT_EQ(First.ElapsedTime, 7u);
  EXPECT_EQ(First.Nodes, 5u) << "low 32 bits";
  EXPECT_EQ(First.Depth, 3);
  EXPECT_EQ(First.SelDepth, static_cast<uint8_t>(300));
  EXPECT_EQ(First.ActMove, 2);

  Now = 9;
  Info.AddAnalysis(Status, {"d2d4"});
  EXPECT_EQ(Info.ActualAnalysis(), Info.GetAnalysis(1));
  EXPECT_EQ(Info.BestMove(), "d2d4");
  EXPECT_EQ(Info.BestMoveSince(), 9u);

  // A variation without moves empties the best move.
  Info.AddAnalysis(Status, {});
  EXPECT_EQ(Info.BestMove(), "");
  EXPECT_EQ(Info.AnalysisCount(), 3);
  // An index just past the end or below zero gives a null pointer, so callers can probe without
  // checking the count first.
  EXPECT_EQ(Info.GetAnalysis(3), nullptr);
  EXPECT_EQ(Info.GetAnalysis(-1), nullptr);
  EXPECT_EQ(Info.LastAnalysis(), Info.GetAnalysis(2));
}

TEST_F(AnalysisInfoTest, AFloodOfVariationsKeepsTheNewestAndTheirFirstMoves) {
  constexpr int Max = TAnalysisInfo::MaxVariations;
  StartSearch();
  // Longer than the limit for one variation, so both limits are tested at once: the number of
  // variations and the moves in each.
  std::vector<std::string> Moves(300, "e7e5");
  for (int I = 0; I < 1000; ++I) {
    Moves.front() = "m" + std::to_string(I);
    Info.SetNodes(uint64_t(I));
    Info.AddAnalysis({}, Moves);
  }
  ASSERT_EQ(Info.AnalysisCount(), Max);
  // Index 0 is the oldest variation still kept. Of m0 to m999 the last Max remain, which makes the
  // first one m(1000 - Max).
  EXPECT_EQ(Info.GetAnalysis(0)->Moves.front(), "m" + std::to_string(1000 - Max));
  EXPECT_EQ(Info.GetAnalysis(Max), nullptr);
  EXPECT_EQ(Info.ActualAnalysis(), Info.LastAnalysis());
  EXPECT_EQ(Info.LastAnalysis()->Moves.front(), "m999");
  EXPECT_EQ(Info.LastAnalysis()->Nodes, 999u);
  EXPECT_EQ(Info.BestMove(), "m999");
  for (int I = 0; I < Max; ++I) {
    EXPECT_EQ(Info.GetAnalysis(I)->Moves.size(), TAnalysisInfo::MaxVariationMoves);
    // The move count follows the shortened list and not the 300 moves handed in, so it stays valid
    // as a bound for Moves.
    EXPECT_EQ(Info.GetAnalysis(I)->ActMove, TAnalysisInfo::MaxVariationMoves);
  }

  // Moves that are mostly text are cut by their size; the best move stays whole.
  const std::string Huge(100000, 'x');
  Info.AddAnalysis({}, {"e2e4", Huge});
  EXPECT_EQ(Info.LastAnalysis()->Moves, std::vector<std::string>{"e2e4"});
  // Cutting ends the variation at the first move that is too long. The short "e7e5" after it goes
  // as well, since a line of play with a hole would be wrong.
  Info.AddAnalysis({}, {Huge, "e7e5"});
  EXPECT_TRUE(Info.LastAnalysis()->Moves.empty());
  EXPECT_EQ(Info.LastAnalysis()->ActMove, 0);
  EXPECT_EQ(Info.BestMove(), Huge);

  // After the limit was reached, clearing must also reset where the oldest entry lies, so that the
  // next variation is index 0 again.
  Info.Clear();
  Info.AddAnalysis({}, {"d2d4"});
  EXPECT_EQ(Info.AnalysisCount(), 1);
  EXPECT_EQ(Info.GetAnalysis(0)->Moves.front(), "d2d4");
}

TEST_F(AnalysisInfoTest, CurrentMoveSetsOnlyAnEmptyBestMove) {
  StartSearch();
  Now = 5;
  Info.SetCurrentMove(0, "g1f3");
  EXPECT_EQ(Info.BestMove(), "g1f3");
  // The clock stands at 5, but a best move filled in from the current move does not record a time.
  // SetBestMove does, as the 8 below shows.
  EXPECT_EQ(Info.BestMoveSince(), 0u) << "set directly";
  EXPECT_EQ(Info.CurrentMoveIndex(), 0);
  EXPECT_EQ(Info.CurrentMove(), "g1f3");

  Info.SetCurrentMove(1, "b1c3");
  EXPECT_EQ(Info.BestMove(), "g1f3");
  Now = 8;
  Info.SetBestMove("b1c3");
  EXPECT_EQ(Info.BestMoveSince(), 8u);
  Now = 12;
  Info.SetBestMove("b1c3");
  EXPECT_EQ(Info.BestMoveSince(), 8u) << "the same move changes nothing";
}

TEST_F(AnalysisInfoTest, DepthChangesRecordDepthStatistics) {
  StartSearch();
  Info.SetSelDepth(9);
  Info.SetChangedMove(true);
  Info.SetBadMove(true);
  Now = 30;
  Info.SetNodes(1000);
  // A new depth closes the one before it: the time and nodes since the last change are recorded,
  // and the selective depth and both flags are reset. The node count must be set first, because
  // SetDepth reads it.
  Info.SetDepth(1);
  EXPECT_EQ(Info.DepthElapsedTime(), 30u);
  EXPECT_EQ(Info.DepthNodes(), 1000u);
  EXPECT_EQ(Info.SelDepth(), 0);
  EXPECT_FALSE(Info.ChangedMove());
  EXPECT_FALSE(Info.BadMove());

  Now = 100;
  Info.SetNodes(4000);
  // The totals 100 ms and 4000 nodes less the first depth's 30 and 1000 give 70 and 3000, while
  // the old figures move to the "last" fields.
  Info.SetDepth(2);
  EXPECT_EQ(Info.LastDepthElapsedTime(), 30u);
  EXPECT_EQ(Info.DepthElapsedTime(), 70u);
  EXPECT_EQ(Info.LastDepthNodes(), 1000u);
  EXPECT_EQ(Info.DepthNodes(), 3000u);

  // An equal depth records nothing.
  Now = 150;
  Info.SetSelDepth(4);
  Info.SetDepth(2);
  EXPECT_EQ(Info.DepthElapsedTime(), 70u);
  EXPECT_EQ(Info.SelDepth(), 4);

  // A node count that went back keeps the last depth's count.
  Info.SetNodes(10);
  Info.SetDepth(3);
  EXPECT_EQ(Info.DepthNodes(), 3000u);
}

TEST_F(AnalysisInfoTest, EstimatesTheNextDepth) {
  StartSearch();
  Info.SetMoveCount(20);
  EXPECT_EQ(Info.EstimateNextDepthNodes(), 20u) << "depth 0: the root moves";
  EXPECT_EQ(Info.EstimateNextDepthElapsedTime(), 0u);

  Now = 8;
  Info.SetDepth(1);
  EXPECT_EQ(Info.EstimateNextDepthElapsedTime(), 0u) << "8 ms less 10 ms is clamped";

  Now = 0;
  StartSearch();
  Now = 30;
  Info.SetDepth(1);
  // With one depth to go by, the numbers match a fourfold growth: 4 × (30 - 10) = 80 ms, and below
  // 4 × 1000 = 4000 nodes.
  EXPECT_EQ(Info.EstimateNextDepthElapsedTime(), 80u);
  Info.SetDepthNodes(1000);
  EXPECT_EQ(Info.EstimateNextDepthNodes(), 4000u);

  // Depth 2 after 30 ms and 70 ms: d = 60, e = 60 × 60 / 30 = 120.
  Now = 100;
  Info.SetDepth(2);
  EXPECT_EQ(Info.EstimateNextDepthElapsedTime(), 120u);

  Info.SetDepth(3);
  Info.SetDepthNodes(3000);
  Info.SetLastDepthNodes(1000);
  Info.SetNodes(5000);
  // The depth grew from 1000 to 3000 nodes, so the next is put at 3000 × 3000 / 1000 = 9000, plus
  // the 5000 searched so far. Without a previous count it is 3000 + 5000.
  EXPECT_EQ(Info.EstimateNextDepthNodes(), 14000u);
  // Without the previous depth's count there is no growth rate.
  Info.SetLastDepthNodes(0);
  EXPECT_EQ(Info.EstimateNextDepthNodes(), 8000u);
}

// A depth that took no measurable time or no nodes leaves nothing to divide
// by: the estimates stay finite and take the last depth as it was.
TEST_F(AnalysisInfoTest, EstimatesAfterAnEmptyDepthAreDefined) {
  StartSearch();
  // Reported with the clock and the node count still at 0, which makes depth 1 the empty one that
  // depth 2 would divide by.
  Info.SetDepth(1);
  Now = 50;
  Info.SetNodes(600);
  Info.SetDepth(2);
  ASSERT_EQ(Info.LastDepthElapsedTime(), 0u);
  ASSERT_EQ(Info.LastDepthNodes(), 0u);
  EXPECT_EQ(Info.EstimateNextDepthElapsedTime(), 40u) << "50 ms less the 10 ms margin";
  EXPECT_EQ(Info.EstimateNextDepthNodes(), 1200u) << "600 for the depth, plus the 600 so far";

  // A depth reported in the same instant, with no new nodes.
  Info.SetDepth(3);
  ASSERT_EQ(Info.DepthElapsedTime(), 0u);
  ASSERT_EQ(Info.DepthNodes(), 0u);
  EXPECT_EQ(Info.EstimateNextDepthElapsedTime(), 0u);
  EXPECT_EQ(Info.EstimateNextDepthNodes(), 600u);
  // Now both the last depth and the one before are empty, so the growth rate would be 0 / 0. The
  // node estimate falls back to the 600 counted so far.
  Info.SetDepth(4);
  ASSERT_EQ(Info.LastDepthElapsedTime(), 0u);
  ASSERT_EQ(Info.LastDepthNodes(), 0u);
  EXPECT_EQ(Info.EstimateNextDepthElapsedTime(), 0u);
  EXPECT_EQ(Info.EstimateNextDepthNodes(), 600u);
}

TEST_F(AnalysisInfoTest, ClearKeepsWhatOutlivesASearch) {
  StartSearch();
  Info.SetMoveCount(20);
  Info.SetStartPosition("8/8/8/8/8/8/8/K6k w - - 0 1");
  Info.SetChangedMove(true);
  Now = 40;
  Info.SetDepth(1);
  Info.SetNodes(77);
  Info.SetHashNew(5);
  Info.SetHashPos(1000);
  Info.SetStopCause(TStopCause::scUserAbort);
  Info.AddAnalysis({}, {"e2e4"});
  EXPECT_TRUE(Info.IsClockRunning());

  // Clearing resets the results of the search but keeps the root move count, the start position
  // and the recorded depth statistics, as the last three checks show.
  Info.Clear();
  EXPECT_FALSE(Info.IsClockRunning());
  EXPECT_EQ(Info.ElapsedTicks(), 0u);
  EXPECT_EQ(Info.Depth(), 0);
  EXPECT_EQ(Info.Nodes(), 0u);
  EXPECT_EQ(Info.BestMove(), "");
  EXPECT_EQ(Info.AnalysisCount(), 0);
  EXPECT_EQ(Info.ActualAnalysis(), nullptr);
  // -1 stands for no current move, as 0 is the index of the first one.
  EXPECT_EQ(Info.CurrentMoveIndex(), -1);
  EXPECT_EQ(Info.HashNew(), 0u);
  EXPECT_EQ(Info.HashPos(), 0u);
  EXPECT_EQ(Info.StopCause(), TStopCause::scNone);
  EXPECT_EQ(Info.MoveCount(), 20);
  EXPECT_EQ(Info.StartPosition(), "8/8/8/8/8/8/8/K6k w - - 0 1");
  EXPECT_EQ(Info.DepthElapsedTime(), 40u);
}

TEST_F(AnalysisInfoTest, ActualVariationAsText) {
  StartSearch();
  EXPECT_EQ(Info.ActualAnalysisToString("0000"), "");
  TSubtreeStatus Status;
  // MoveCount limits how many moves are written: 2 of 3 here. A count of 9 stops at the single
  // move there is, and 0 gives an empty text.
  Status.MoveCount = 2;
  Info.AddAnalysis(Status, {"e2e4", "e7e5", "g1f3"});
  EXPECT_EQ(Info.ActualAnalysisToString("0000"), "e2e4 e7e5");
  Status.MoveCount = 9;
  Info.AddAnalysis(Status, {"d2d4"});
  EXPECT_EQ(Info.ActualAnalysisToString("0000"), "d2d4");
  Status.MoveCount = 0;
  Info.AddAnalysis(Status, {"c2c4"});
  EXPECT_EQ(Info.ActualAnalysisToString("0000"), "");
}

TEST(NodesPerSecond, RoundsAndAvoidsDivisionByZero) {
  TAnalysis Entry;
  Entry.Nodes = 1000;
  // The entry has no elapsed time yet, and the result is 0 in place of a division by zero.
  EXPECT_EQ(NodesPerSecond(Entry, 1000), 0u);
  Entry.ElapsedTime = 3; // 3 ms
  EXPECT_EQ(NodesPerSecond(Entry, 1000), 333333u);
  Entry.ElapsedTime = 1'500'000'000; // 1.5 s at 1 GHz
  Entry.Nodes = 4'000'000'000u;
  // The product 4e18 needs 64 bits. Divided by 1.5e9 it gives 2,666,666,666.67, which is rounded
  // up; plain integer division would end in 666.
  EXPECT_EQ(NodesPerSecond(Entry, 1'000'000'000), 2'666'666'667u);
}

TEST(RootMoves, FiltersTheRootMoves) {
  TRootMoves Moves;
  EXPECT_TRUE(Moves.AcceptAll());
  EXPECT_TRUE(Moves.AcceptMove("e2e4"));

  Moves.Exclude("E2E4");
  EXPECT_FALSE(Moves.AcceptAll());
  EXPECT_FALSE(Moves.AcceptMove("e2e4")) << "letter case does not matter";
  EXPECT_TRUE(Moves.AcceptMove("d2d4"));
  // A move already on the list is an error and not ignored, for Exclude here and for Include
  // below.
  EXPECT_THROW(Moves.Exclude("e2e4"), EStringListError);

  // Including moves it off the exclude list.
  Moves.Include("e2e4");
  EXPECT_TRUE(Moves.AcceptAll());
  EXPECT_TRUE(Moves.AcceptMove("e2e4"));
  EXPECT_THROW(Moves.Include("e2e4"), EStringListError);

  // Turns the filter round: from here on a move needs to be included to pass. e2e4 is rejected
  // even though it was included earlier.
  Moves.ExcludeAll();
  EXPECT_FALSE(Moves.AcceptMove("e2e4"));
  Moves.Include("g1f3");
  Moves.Include("b1c3");
  EXPECT_TRUE(Moves.AcceptMove("G1F3"));
  EXPECT_FALSE(Moves.AcceptMove("e2e4"));
  // Sorted by text and not by the order of the calls, with a blank after each move, the last one
  // too.
  EXPECT_EQ(Moves.GetIncludedMoves(), "b1c3 g1f3 ");

  Moves.Clear();
  EXPECT_TRUE(Moves.AcceptMove("e2e4"));
  EXPECT_EQ(Moves.GetIncludedMoves(), "");
}

} // namespace
} // namespace rw
