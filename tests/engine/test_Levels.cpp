// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uAnalysisInfo.h"
#include "engine/uEngineExceptions.h"
#include "engine/uLevels.h"
#include "engine/uUCI.h"
#include "engine/uWinBoard.h"

#include <gtest/gtest.h>

namespace rw {
namespace {

// Checks search levels on their own, then their ownership by a level manager, and last the
// search-limit text that the UCI and WinBoard functions derive from that manager. A depth level
// reads the current depth from the analysis info it was given, so the tests drive it by changing
// that object. Ownership is observed through a stub level whose destructor sets a caller's flag.
// The same stub later serves as the level that both dialects must reject.
TEST(MaximalDepthLevel, StopsWhenTheDepthReachesTheValue) {
  TAnalysisInfo Info;
  TMaximalDepthLevel Level;
  Level.SetAnalysisInfo(&Info);
  Level.SetValue(2);
  const struct {
    int Depth;
    bool Stop;
  } Cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
  for (const auto &Case : Cases) {
    Info.SetDepth(Case.Depth);
    EXPECT_EQ(Level.StopDepth(), Case.Stop) << "depth " << Case.Depth;
  }
  // The depth is still 3 here, past the limit of 2, yet the other stop conditions stay false.
  EXPECT_FALSE(Level.StopNode());
  EXPECT_FALSE(Level.StopMove());
  EXPECT_FALSE(Level.StopAnalysis());

  // Zero is a real limit, not "no limit": depth 0 already reaches it.
  Level.SetValue(0);
  Info.SetDepth(0);
  EXPECT_TRUE(Level.StopDepth());
}

TEST(MaximalDepthLevel, DescribesItself) {
  TMaximalDepthLevel Level;
  Level.SetValue(1);
  EXPECT_EQ(Level.GetAsString(), "Maximal Depth: 1");
  Level.SetValue(12);
  EXPECT_EQ(Level.GetAsString(), "Maximal Depth: 12");
}

// A level kind that no dialect can express.
class TNodeLevel : public TCustomLevel {
public:
  explicit TNodeLevel(bool *AFreed = nullptr) : FFreed(AFreed) {}
  ~TNodeLevel() override {
    if (FFreed != nullptr)
      *FFreed = true;
  }
  std::string GetAsString() const override { return "Nodes"; }

private:
  // Not owned and may be null; the flag must outlive the level, whose destructor writes to it.
  bool *FFreed;
};

TEST(LevelManager, OwnsAndReplacesItsLevels) {
  TLevelManager Manager;
  EXPECT_EQ(Manager.MyLevel(), nullptr);
  EXPECT_EQ(Manager.OpponentLevel(), nullptr);
  EXPECT_FALSE(Manager.InfiniteAnalysis());

  bool FirstFreed = false;
  bool SecondFreed = false;
  Manager.SetMyLevel(std::make_unique<TNodeLevel>(&FirstFreed));
  TCustomLevel *First = Manager.MyLevel();
  // Handing back the level already held keeps it.
  Manager.SetMyLevel(std::unique_ptr<TCustomLevel>(First));
  EXPECT_FALSE(FirstFreed);
  EXPECT_EQ(Manager.MyLevel(), First);

  Manager.SetMyLevel(std::make_unique<TNodeLevel>(&SecondFreed));
  EXPECT_TRUE(FirstFreed);
  // Also empties the manager before the flags, declared after it, go out of scope.
  Manager.SetMyLevel(nullptr);
  EXPECT_TRUE(SecondFreed);
  EXPECT_EQ(Manager.MyLevel(), nullptr);
}

TEST(LevelManager, ResetKeepsInfiniteAnalysis) {
  TLevelManager Manager;
  bool MyFreed = false;
  bool OpponentFreed = false;
  Manager.SetMyLevel(std::make_unique<TNodeLevel>(&MyFreed));
  Manager.SetOpponentLevel(std::make_unique<TNodeLevel>(&OpponentFreed));
  // Nonzero times make the zeros after the reset meaningful.
  Manager.SetMyRemainTime(100);
  Manager.SetOpponentRemainTime(200);
  Manager.SetInfiniteAnalysis(true);

  Manager.ResetLevels();
  EXPECT_TRUE(MyFreed);
  EXPECT_TRUE(OpponentFreed);
  EXPECT_EQ(Manager.MyLevel(), nullptr);
  EXPECT_EQ(Manager.OpponentLevel(), nullptr);
  EXPECT_EQ(Manager.MyRemainTime(), 0u);
  EXPECT_EQ(Manager.OpponentRemainTime(), 0u);
  EXPECT_TRUE(Manager.InfiniteAnalysis());
}

TEST(LevelManager, DestructionFreesBothLevels) {
  bool MyFreed = false;
  bool OpponentFreed = false;
  {
    // The inner scope destroys the manager while both flags are still alive to be read.
    TLevelManager Manager;
    Manager.SetMyLevel(std::make_unique<TNodeLevel>(&MyFreed));
    Manager.SetOpponentLevel(std::make_unique<TNodeLevel>(&OpponentFreed));
  }
  EXPECT_TRUE(MyFreed);
  EXPECT_TRUE(OpponentFreed);
}

// What the two dialects make of the manager, in the order they test it.
TEST(LevelManager, DialectsTurnItIntoSearchLimits) {
  TLevelManager Manager;
  EXPECT_EQ(LevelManagerToUCIString(Manager), "infinite");
  EXPECT_EQ(LevelManagerToWinBoardString(Manager), "analyze");

  auto Depth = std::make_unique<TMaximalDepthLevel>();
  // Taken before the move, which leaves Depth null; it stays valid until the manager replaces this
  // level.
  TMaximalDepthLevel &Level = *Depth;
  Manager.SetMyLevel(std::move(Depth));
  Level.SetValue(1);
  EXPECT_EQ(LevelManagerToUCIString(Manager), "depth 1");
  EXPECT_EQ(LevelManagerToWinBoardString(Manager), "sd 1");
  // The installed level changes without being replaced.
  Level.SetValue(2);
  EXPECT_EQ(LevelManagerToUCIString(Manager), "depth 2");
  EXPECT_EQ(LevelManagerToWinBoardString(Manager), "sd 2");

  // The flag takes precedence over the installed level, which still says depth 2.
  Manager.SetInfiniteAnalysis(true);
  EXPECT_EQ(LevelManagerToUCIString(Manager), "infinite");
  EXPECT_EQ(LevelManagerToWinBoardString(Manager), "analyze");

  // With the flag still set, both dialects would answer before looking at the unsupported level,
  // and nothing would be thrown.
  Manager.SetInfiniteAnalysis(false);
  Manager.SetMyLevel(std::make_unique<TNodeLevel>());
  try {
    LevelManagerToUCIString(Manager);
    ADD_FAILURE() << "no error";
  } catch (const ENotSupportedException &E) {
    EXPECT_STREQ(E.what(), "Level not supported.");
  }
  EXPECT_THROW(LevelManagerToWinBoardString(Manager), ENotSupportedException);
}

} // namespace
} // namespace rw
