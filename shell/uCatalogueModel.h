// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue as rows and columns: one row per engine of the catalogue,
// one column per entry of the column table, each cell a typed value. The
// window's grid asks it for what it paints and sorts, and Copy for what it
// copies, so both read the one text rule (CellValueText) in the desktop's
// locale; the exports write the same cells in the plain locale.
#pragma once

#include "services/uCellValue.h"

#include <string>
#include <vector>

namespace rw {

class TEngine;
class TRookwell;

class TCatalogueModel {
public:
  // The catalogue is not owned, and may be null: no rows.
  explicit TCatalogueModel(const TRookwell *ACatalogue = nullptr) : FRookwell(ACatalogue) {}

  const TRookwell *Rookwell() const { return FRookwell; }
  void SetRookwell(const TRookwell *AValue) { FRookwell = AValue; }

  int RowCount() const;
  static int ColumnCount();
  static std::string Caption(int AColumn);
  // The engine of row ARow (its index in the catalogue), or null.
  const TEngine *EngineAt(int ARow) const;
  // The cell of column AColumn in row ARow; empty outside the table.
  TCellValue Cell(int AColumn, int ARow) const;
  // Its text in ALocale.
  std::string Text(int AColumn, int ARow, const TCellLocale &ALocale) const;
  // ARows with a header line, their cells in the columns AColumns, as
  // tab-separated lines in ALocale: what pastes into a spreadsheet. A tab
  // or line break inside a cell is written as an escape, so that it cannot
  // shift a row's cells.
  std::string TabSeparated(const std::vector<int> &AColumns, const std::vector<int> &ARows,
                           const TCellLocale &ALocale) const;

private:
  const TRookwell *FRookwell;
};

} // namespace rw
