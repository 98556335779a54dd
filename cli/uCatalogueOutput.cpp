// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/uCatalogueOutput.h"

#include "cli/uTerminalTable.h"
#include "services/uNaturalCompare.h"
#include "services/uText.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace rw {

namespace {

bool IsEmpty(const TCellValue &AValue) {
  return AValue.IsEmpty() || (AValue.Type() == TCellType::ctString && AValue.AsString().empty());
}

// <0, 0 or >0 as A sorts before, with or after B: texts in natural order,
// numbers by value, empty cells (an engine that gave no name, say) after
// every value.
int CompareValues(const TCellValue &A, const TCellValue &B) {
  if (IsEmpty(A) || IsEmpty(B))
    return int(IsEmpty(A)) - int(IsEmpty(B));
  if (A.Type() != B.Type()) // a column's values share their type
    return int(A.Type()) - int(B.Type());
  auto Compare = [](const auto &AItem, const auto &BItem) {
    return AItem < BItem ? -1 : BItem < AItem ? 1 : 0;
  };
  if (A.Type() == TCellType::ctString)
    return NaturalCompare(A.AsString(), B.AsString());
  if (A.IsInteger() && A.IsSigned())
    return Compare(A.AsInt64(), B.AsInt64());
  if (A.IsInteger())
    return Compare(A.AsUInt64(), B.AsUInt64());
  return Compare(A.AsDouble(), B.AsDouble());
}

} // namespace

std::string ColumnKeys() {
  std::string Result;
  for (const TCatalogueColumn &Column : CatalogueColumns())
    Result += (Result.empty() ? "" : ", ") + std::string(Column.Key);
  return Result;
}

std::vector<const TCatalogueColumn *> SortColumns(const std::string &AText) {
  std::vector<const TCatalogueColumn *> Result;
  for (const std::string &Name : SplitString(AText, ",")) {
    const TCatalogueColumn *Column = FindCatalogueColumn(TrimBlanks(Name));
    if (Column == nullptr)
      throw std::invalid_argument("No column \"" + Name + "\" to sort by; choose from " +
                                  ColumnKeys() + " (or a column's caption)");
    Result.push_back(Column);
  }
  return Result;
}

std::vector<const TEngine *> EnginesOf(const std::vector<const TRookwell *> &ACatalogues) {
  std::vector<const TEngine *> Result;
  for (const TRookwell *Catalogue : ACatalogues)
    for (const auto &Engine : Catalogue->Engines())
      Result.push_back(Engine.get());
  return Result;
}

std::vector<const TEngine *> SortedRows(const std::vector<const TEngine *> &AEngines,
                                        const TCatalogueOutputOptions &AOptions) {
  const auto &Engines = AEngines;
  std::vector<const TCatalogueColumn *> Keys = AOptions.SortBy;
  if (Keys.empty())
    Keys.push_back(&CatalogueColumn(TColumnId::ciName));
  Keys.push_back(&CatalogueColumn(TColumnId::ciPath));
  // Each key's value once per row; "#" is the row in the catalogue, so that
  // sorting by it gives the order of the listing.
  std::vector<std::vector<TCellValue>> Values(Engines.size());
  for (size_t Row = 0; Row < Engines.size(); ++Row)
    for (const TCatalogueColumn *Key : Keys)
      Values[Row].push_back(ExportValue(*Key, *Engines[Row], Row));
  std::vector<size_t> Order(Engines.size());
  std::iota(Order.begin(), Order.end(), 0);
  // Reversed, the values run the other way; rows without one stay last, as
  // a person looks for the engines that have it.
  const int Direction = AOptions.Reverse ? -1 : 1;
  std::stable_sort(Order.begin(), Order.end(), [&Values, Direction](size_t A, size_t B) {
    for (size_t Key = 0; Key < Values[A].size(); ++Key) {
      const TCellValue &AValue = Values[A][Key];
      const TCellValue &BValue = Values[B][Key];
      if (const int Result = CompareValues(AValue, BValue); Result != 0)
        return (IsEmpty(AValue) || IsEmpty(BValue) ? Result : Direction * Result) < 0;
    }
    return false;
  });
  std::vector<const TEngine *> Result;
  for (size_t Row : Order)
    Result.push_back(Engines[Row]);
  return Result;
}

void WriteCatalogue(std::ostream &AOut, const TRookwell &ACatalogue,
                    const TCatalogueOutputOptions &AOptions) {
  WriteCatalogue(AOut, EnginesOf({&ACatalogue}), AOptions);
}

void WriteCatalogue(std::ostream &AOut, const std::vector<const TEngine *> &AEngines,
                    const TCatalogueOutputOptions &AOptions) {
  const std::vector<const TEngine *> Rows = SortedRows(AEngines, AOptions);
  switch (AOptions.Format) {
  case TOutputFormat::ofTable:
    WriteTable(AOut, Rows, AOptions.WithProbe, AOptions.Width, AOptions.PathBase);
    break;
  case TOutputFormat::ofCsv:
    WriteCsv(AOut, Rows, AOptions);
    break;
  case TOutputFormat::ofJson:
    WriteJson(AOut, Rows, AOptions);
    break;
  case TOutputFormat::ofJsonl:
    for (const TEngine *Engine : Rows)
      WriteJsonLine(AOut, *Engine, AOptions);
    break;
  }
}

} // namespace rw
