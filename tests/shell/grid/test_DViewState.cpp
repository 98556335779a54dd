// SPDX-License-Identifier: GPL-3.0-or-later
// A grid's kept layout in the settings store: the exact keys it writes, and
// what loading makes of good, partial and damaged sections.
#include "services/uDIniFile.h"
#include "shell/grid/uDViewState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rw {
namespace {

// Takes a view state through RWDViewState in both directions on one ini section: with true as the
// last argument the state is written, with false the section is read into a state that already
// holds values. The first test saves, changes a few stored keys and loads them over the defaults;
// the second loads hand-written sections. A load is always given five columns, so column numbers 0
// to 4 are the valid ones.
const std::string Section = "fMain.DView1";

// Five columns in their own order, no keys.
TDViewState FiveColumns() {
  TDViewState State;
  State.Widths = {64, 64, 64, 64, 64};
  State.ColumnOrder = {0, 1, 2, 3, 4};
  return State;
}

// Keeps the stored order, so a comparison fails on misplaced or extra keys as well as on wrong
// values.
std::vector<std::string> Lines(TDIniFile &AIni) {
  std::vector<std::string> Result;
  for (const TStringPair &Key : AIni.Sections().at(AIni.GetSectionIndex(Section)).Keys)
    Result.push_back(Key.Name + "=" + Key.Value);
  return Result;
}

TEST(DViewState, SavesTheExactKeysAndReadsThemBack) {
  TDViewState Saved;
  Saved.OffsetY = 17;
  Saved.SortByIndexes = {2, 0};
  Saved.SortByOrders = {true, false};
  Saved.Widths = {40, 41, 42, 0, 44};
  Saved.ColumnOrder = {0, 1, 2, 3, 4};
  TDIniFile Ini;
  // Missing from the expected list below, so saving has to clear the section and not just
  // overwrite its own keys.
  Ini.WriteString(Section, "Stale", "gone");
  RWDViewState(Ini, Section, Saved, true);
  EXPECT_EQ(Lines(Ini),
            (std::vector<std::string>{
                "Zoom=1", "OffsetX=0", "OffsetY=17", "SortByCount=2", "SortBy=2", "SortBySwap=1",
                "SortBy1=0", "SortBySwap1=0", "Width0=40", "Width1=41", "Width2=42", "Width3=0",
                "Width4=44", "Order0=0", "Order1=1", "Order2=2", "Order3=3", "Order4=4"}));

  // Exchanging two values still names each column once, so the load must take the order
  // unrepaired.
  Ini.WriteString(Section, "Order1", "4");
  Ini.WriteString(Section, "Order4", "1");
  Ini.WriteString(Section, "Zoom", "1.5");
  TDViewState Loaded = FiveColumns();
  RWDViewState(Ini, Section, Loaded, false);
  EXPECT_EQ(Loaded.SortByIndexes, (std::vector<int>{2, 0}));
  EXPECT_EQ(Loaded.SortByOrders, (std::vector<bool>{true, false}));
  EXPECT_EQ(Loaded.Widths, (std::vector<int32_t>{40, 41, 42, 0, 44}));
  EXPECT_EQ(Loaded.ColumnOrder, (std::vector<int>{0, 4, 2, 3, 1}));
  EXPECT_DOUBLE_EQ(Loaded.Zoom, 1.5);
  EXPECT_EQ(Loaded.OffsetY, 17);
}

TEST(DViewState, LoadingRepairsTheOrderAndDropsUnknownSortColumns) {
  // The damaged order fits clamping to 0..4 and then replacing a taken column by the lowest free
  // one: 3 stays, the second 3 gives 0, -7 becomes 0 and gives 1, 99 becomes 4, and 1 is taken and
  // gives 2. Sort columns 9 and -1 are dropped, while column 1 keeps its own direction.
  struct TCase {
    const char *Name;
    const char *Text;
    std::vector<int> Order, Keys;
    std::vector<bool> Descending;
  } Cases[] = {
      {"damaged",
       "SortByCount=3\nSortBy=9\nSortBy1=1\nSortBySwap1=1\nSortBy2=-1\n"
       "Order0=3\nOrder1=3\nOrder2=-7\nOrder3=99\nOrder4=1\n",
       {3, 0, 1, 4, 2},
       {1},
       {true}},
      {"more keys than columns", "SortByCount=99999999\nSortBy=4\n", {0, 1, 2, 3, 4}, {4}, {false}},
      {"absent keys keep the state", "", {0, 1, 2, 3, 4}, {}, {}},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDIniFile Ini;
    Ini.LoadFromText("[" + Section + "]\n" + Case.Text);
    TDViewState State = FiveColumns();
    RWDViewState(Ini, Section, State, false);
    EXPECT_EQ(State.ColumnOrder, Case.Order);
    EXPECT_EQ(State.SortByIndexes, Case.Keys);
    EXPECT_EQ(State.SortByOrders, Case.Descending);
    EXPECT_EQ(State.Widths, FiveColumns().Widths);
  }
}

} // namespace
} // namespace rw
