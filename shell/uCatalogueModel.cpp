// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/uCatalogueModel.h"

#include "catalogue/uCatalogueColumns.h"
#include "catalogue/uCatalogueExport.h"
#include "catalogue/uRookwell.h"

namespace rw {

// Presents the catalogue's engines as a table with one row per engine and the columns of
// CatalogueColumns. Text is built on Cell, and Cell on EngineAt, so an index out of range ends in
// an empty value. Without a catalogue the table has no rows.
int TCatalogueModel::RowCount() const {
  return FRookwell != nullptr ? int(FRookwell->Engines().size()) : 0;
}

int TCatalogueModel::ColumnCount() {
  return int(CatalogueColumns().size());
}

std::string TCatalogueModel::Caption(int AColumn) {
  if (AColumn < 0 || AColumn >= ColumnCount())
    return std::string();
  return CatalogueColumns()[size_t(AColumn)].Caption;
}

// The row count is 0 without a catalogue, so this check also guards the null FRookwell. The caller
// gets a borrowed pointer.
const TEngine *TCatalogueModel::EngineAt(int ARow) const {
  if (ARow < 0 || ARow >= RowCount())
    return nullptr;
  return FRookwell->Engines()[size_t(ARow)].get();
}

TCellValue TCatalogueModel::Cell(int AColumn, int ARow) const {
  const TEngine *Engine = EngineAt(ARow);
  if (Engine == nullptr || AColumn < 0 || AColumn >= ColumnCount())
    return TCellValue();
  return CatalogueColumns()[size_t(AColumn)].Value(*Engine, size_t(ARow));
}

std::string TCatalogueModel::Text(int AColumn, int ARow, const TCellLocale &ALocale) const {
  return CellValueText(Cell(AColumn, ARow), ALocale);
}

std::string TCatalogueModel::TabSeparated(const std::vector<int> &AColumns,
                                          const std::vector<int> &ARows,
                                          const TCellLocale &ALocale) const {
  // Builds the heading and the data rows alike, from a function that gives a column's text.
  // Columns 2 and 0 give column 2, a tab, column 0 and a newline; the last line ends in a newline
  // too.
  auto Line = [&AColumns](auto ACell) {
    std::string Result;
    for (size_t I = 0; I < AColumns.size(); ++I)
      Result += (I == 0 ? "" : "\t") + VisibleText(ACell(AColumns[I]));
    return Result + "\n";
  };
  std::string Text = Line([](int AColumn) { return Caption(AColumn); });
  for (int Row : ARows)
    Text += Line([this, Row, &ALocale](int AColumn) { return this->Text(AColumn, Row, ALocale); });
  return Text;
}

} // namespace rw
