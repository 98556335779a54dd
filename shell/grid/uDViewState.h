// SPDX-License-Identifier: GPL-3.0-or-later
// What a grid keeps between runs: its zoom and scroll offsets, its sort keys,
// the widths of its columns and their order on screen. The form that owns
// the grid takes the state from it, saves and loads it, and hands it back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rw {

class TDIniFile;

struct TDViewState {
  double Zoom = 1;
  int32_t OffsetX = 0;
  int32_t OffsetY = 0;
  // Column indexes of the sort keys, the primary key first, and whether
  // each is descending.
  std::vector<int> SortByIndexes;
  std::vector<bool> SortByOrders;
  // By column index, at zoom 1; there is one per column of the grid.
  std::vector<int32_t> Widths;
  // The column index at each display position.
  std::vector<int> ColumnOrder;

  int ColumnCount() const { return static_cast<int>(Widths.size()); }
};

// Saves the state into ASection, which it empties first, or loads it from
// there with the state's values as defaults. Loading keeps the number of
// columns: sort keys of unknown columns are dropped and the column order
// repaired so that it holds every column exactly once.
void RWDViewState(TDIniFile &AIniFile, const std::string &ASection, TDViewState &AState,
                  bool ASave);

} // namespace rw
