// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/grid/uDViewState.h"

#include "services/uDIniFile.h"

#include <algorithm>

namespace rw {

namespace {

// Writes a grid's view state into one ini section and reads it back, repairing what does not fit
// the grid. Loading changes the state in place, and the values it already holds stand in for
// missing keys. The number of widths in the state sets the number of columns, so the caller must
// size Widths before loading; sort keys and column order are checked against that number.
std::string KeyName(const std::string &AName, size_t AIndex) {
  return AIndex == 0 ? AName : AName + std::to_string(AIndex);
}

void SaveState(TDIniFile &AIniFile, const std::string &ASection, const TDViewState &AState) {
  // Without this, a state with fewer entries would leave old ones behind: after three sort keys,
  // saving one would keep SortBy1 and SortBy2.
  AIniFile.EmptySection(ASection);
  AIniFile.WriteNum(ASection, "Zoom", AState.Zoom);
  AIniFile.WriteNum(ASection, "OffsetX", AState.OffsetX);
  AIniFile.WriteNum(ASection, "OffsetY", AState.OffsetY);
  AIniFile.WriteNum(ASection, "SortByCount", static_cast<int32_t>(AState.SortByIndexes.size()));
  for (size_t K = 0; K < AState.SortByIndexes.size(); ++K) {
    // The first key has the bare name and later ones a number: SortBy, SortBy1, SortBy2.
    AIniFile.WriteNum(ASection, KeyName("SortBy", K),
                      static_cast<int32_t>(AState.SortByIndexes[K]));
    // SortByOrders may be shorter than SortByIndexes; a key without a flag is saved as ascending.
    AIniFile.WriteBool(ASection, KeyName("SortBySwap", K),
                       K < AState.SortByOrders.size() && AState.SortByOrders[K]);
  }
  for (size_t I = 0; I < AState.Widths.size(); ++I)
    AIniFile.WriteNum(ASection, "Width" + std::to_string(I), AState.Widths[I]);
  for (size_t Pos = 0; Pos < AState.ColumnOrder.size(); ++Pos)
    AIniFile.WriteNum(ASection, "Order" + std::to_string(Pos),
                      static_cast<int32_t>(AState.ColumnOrder[Pos]));
}

void LoadSortKeys(TDIniFile &AIniFile, const std::string &ASection, TDViewState &AState) {
  const int Columns = AState.ColumnCount();
  // More keys than columns can only come from a damaged file; the cap also
  // keeps a huge count from stalling the start.
  int Count =
      AIniFile.ReadNum(ASection, "SortByCount", static_cast<int32_t>(AState.SortByIndexes.size()));
  Count = std::clamp(Count, 0, Columns);
  std::vector<int> Indexes;
  std::vector<bool> Orders;
  for (size_t K = 0; K < static_cast<size_t>(Count); ++K) {
    // The file may hold more keys than the state. Beyond the state's own keys the default is -1,
    // which the range check below drops.
    const bool Known = K < AState.SortByIndexes.size();
    const int Index = AIniFile.ReadNum(ASection, KeyName("SortBy", K),
                                       static_cast<int32_t>(Known ? AState.SortByIndexes[K] : -1));
    const bool Descending =
        AIniFile.ReadBool(ASection, KeyName("SortBySwap", K),
                          Known && K < AState.SortByOrders.size() && AState.SortByOrders[K]);
    // Index and direction are added together, so the two lists stay in step when a key is dropped:
    // with 3 columns, indexes 2, 7, 0 load as 2, 0.
    if (Index >= 0 && Index < Columns) {
      Indexes.push_back(Index);
      Orders.push_back(Descending);
    }
  }
  AState.SortByIndexes = std::move(Indexes);
  AState.SortByOrders = std::move(Orders);
}

void LoadColumnOrder(TDIniFile &AIniFile, const std::string &ASection, TDViewState &AState) {
  const int Columns = AState.ColumnCount();
  // Every column exactly once, whatever the file says.
  std::vector<int> Order(Columns);
  std::vector<bool> Used(Columns, false);
  for (int Pos = 0; Pos < Columns; ++Pos) {
    const bool Known = Pos < static_cast<int>(AState.ColumnOrder.size());
    int Index = AIniFile.ReadNum(ASection, "Order" + std::to_string(Pos),
                                 static_cast<int32_t>(Known ? AState.ColumnOrder[Pos] : Pos));
    Index = std::clamp(Index, 0, Columns - 1);
    // A column already placed gives way to the lowest one still free. With 3 columns, a stored
    // order of 1, 1, 9 becomes 1, 0, 2: the second 1 is taken, so 0 steps in, and 9 is clamped to
    // 2. A free column is always found, since only Pos of them are used so far.
    if (Used[Index])
      Index = static_cast<int>(std::find(Used.begin(), Used.end(), false) - Used.begin());
    Used[Index] = true;
    Order[Pos] = Index;
  }
  AState.ColumnOrder = std::move(Order);
}

} // namespace

void RWDViewState(TDIniFile &AIniFile, const std::string &ASection, TDViewState &AState,
                  bool ASave) {
  if (ASave) {
    SaveState(AIniFile, ASection, AState);
    return;
  }
  AState.Zoom = AIniFile.ReadNum(ASection, "Zoom", AState.Zoom);
  AState.OffsetX = AIniFile.ReadNum(ASection, "OffsetX", AState.OffsetX);
  AState.OffsetY = AIniFile.ReadNum(ASection, "OffsetY", AState.OffsetY);
  LoadSortKeys(AIniFile, ASection, AState);
  for (size_t I = 0; I < AState.Widths.size(); ++I)
    AState.Widths[I] = AIniFile.ReadNum(ASection, "Width" + std::to_string(I), AState.Widths[I]);
  LoadColumnOrder(AIniFile, ASection, AState);
}

} // namespace rw
