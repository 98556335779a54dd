// SPDX-License-Identifier: GPL-3.0-or-later
// The order in which a grid shows its rows, worked out without the grid:
// the rows a filter accepts first, then the others, and the accepted ones
// sorted by one or more columns. It holds no cells; it asks a row source for
// the cells of the columns it sorts by, once per row and key.
#pragma once

#include "services/uCellValue.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace rw {

// The cells a row order is worked out from, by column index and data row.
class IRowSource {
public:
  virtual ~IRowSource() = default;
  // Typed values (Value) serve the sort when there are any; otherwise the
  // texts (Text) do.
  virtual bool HasValues() const = 0;
  virtual TCellValue Value(int AColIndex, int ARowIndex) = 0;
  virtual std::string Text(int AColIndex, int ARowIndex) = 0;
  // How a value that is no text reads in a column that sorts as text.
  virtual std::string ValueText(const TCellValue &AValue) = 0;
};

// Fills ARowOrder with every data row, 0 to its size - 1: those that AAccept
// takes first, then the others, each part in index order. Returns how many
// it took; without AAccept, every row.
int FilterRows(std::span<int> ARowOrder, const std::function<bool(int ARowIndex)> &AAccept);

// Sorts the data rows in ARows by the columns AIndexes, the primary key
// first, each descending where AOrders says so.
// A column sorts as the type of its value in the first row says: integers
// by value, floating point and dates by value, texts in natural order
// (NaturalCompare); an empty first value leaves the column out. An error of
// the source abandons only the pass of that column: it is reported, and the
// rows stay as the passes before it left them.
void SortRows(std::span<int> ARows, const std::vector<int> &AIndexes,
              const std::vector<bool> &AOrders, IRowSource &ASource);

} // namespace rw
