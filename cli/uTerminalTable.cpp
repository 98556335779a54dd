// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/uTerminalTable.h"

#include "catalogue/uCatalogueColumns.h"
#include "catalogue/uCatalogueExport.h"
#include "cli/uDisplayWidth.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace rw {

namespace {

struct TTableOrder {
  TColumnId Id;
  size_t Least;       // the width its cells may be cut to; 0: never cut
  size_t Comfort = 0; // the width it keeps before a later column may be shown; 0: Least
};

// The table's columns by how much a person looking for an engine needs
// them: what it is, whether it works and where it lives, then who made it
// and what it can use, the measurements and sizes last. The variant list
// goes last of all: Fairy-Max's alone is a thousand characters. Numbers and
// protocol lists are short and read wrong when cut; free texts are cut. The
// Status is what a person looks for ("Crashed (SIGSEGV) during the depth-1
// search"): it is cut last, so that at 80 columns it shows whole beside the
// name, the protocols and the path.
constexpr TTableOrder TableOrder[] = {
    {TColumnId::ciNumber, 0},       {TColumnId::ciName, 10, 16},
    {TColumnId::ciProtocols, 0},    {TColumnId::ciStatus, 44},
    {TColumnId::ciPath, 6, 16},     {TColumnId::ciAuthor, 10},
    {TColumnId::ciVersion, 10},     {TColumnId::ciKind, 0},
    {TColumnId::ciHash, 0},         {TColumnId::ciThreads, 0},
    {TColumnId::ciOptions, 0},      {TColumnId::ciMemory, 0},
    {TColumnId::ciTotalSize, 0},    {TColumnId::ciInitializationTime, 0},
    {TColumnId::ciDepth1Moves, 10}, {TColumnId::ciDepth2Moves, 10},
    {TColumnId::ciModified, 0},     {TColumnId::ciExecutableSize, 0},
    {TColumnId::ciDataSize, 0},     {TColumnId::ciDepth1Nodes, 0},
    {TColumnId::ciDepth2Nodes, 0},  {TColumnId::ciProtocolError, 10},
    {TColumnId::ciSameAs, 16},      {TColumnId::ciChange, 10},
    {TColumnId::ciVariants, 10},
};

constexpr size_t Gap = 2; // spaces between two columns

size_t TextWidth(const std::string &AText) {
  return DisplayWidth(AText);
}

// AText cut to AWidth columns, an ellipsis in place of its end, or with
// AFront of its start: a path tells most by its end.
std::string Cut(const std::string &AText, size_t AWidth, bool AFront) {
  if (TextWidth(AText) <= AWidth || AWidth == 0)
    return AText.substr(0, AWidth == 0 ? 0 : AText.size());
  if (AFront)
    return "…" + AText.substr(FittingSuffix(AText, AWidth - 1));
  return AText.substr(0, FittingPrefix(AText, AWidth - 1)) + "…";
}

bool IsSizeColumn(TColumnId AId) {
  return AId == TColumnId::ciExecutableSize || AId == TColumnId::ciDataSize ||
         AId == TColumnId::ciTotalSize || AId == TColumnId::ciMemory;
}

// A cell as the table shows it: sizes for a person, paths below the base
// relative to it.
std::string TableCell(const TCatalogueColumn &AColumn, const TEngine &AEngine, size_t ARow,
                      const std::string &APathBase) {
  if (IsSizeColumn(AColumn.Id)) {
    const TCellValue Value = ExportValue(AColumn, AEngine, ARow);
    return Value.IsEmpty() ? std::string() : ReadableSize(Value.AsUInt64());
  }
  std::string Text = CellText(AColumn, AEngine, ARow);
  if (AColumn.Id == TColumnId::ciPath && !APathBase.empty() && Text.size() > APathBase.size() &&
      Text.starts_with(APathBase))
    Text.erase(0, APathBase.size());
  return Text;
}

struct TTableColumn {
  const TCatalogueColumn *Column = nullptr;
  std::vector<std::string> Cells;
  size_t Full = 0;    // the width that shows every cell whole
  size_t Least = 0;   // the width it may be cut to
  size_t Comfort = 0; // the width it keeps before a later column is shown
  size_t Width = 0;
};

// The columns for AWithProbe in the table's order; AWithEmpty keeps those
// in which no row has a value.
std::vector<TTableColumn> TableColumns(const std::vector<const TEngine *> &ARows, bool AWithProbe,
                                       bool AWithEmpty, const std::string &APathBase) {
  std::vector<TTableColumn> Result;
  for (const TTableOrder &Order : TableOrder) {
    const TCatalogueColumn &Column = CatalogueColumn(Order.Id);
    if (Column.FromProbe && !AWithProbe)
      continue;
    TTableColumn Item;
    Item.Column = &Column;
    for (size_t Row = 0; Row < ARows.size(); ++Row) {
      Item.Cells.push_back(TableCell(Column, *ARows[Row], Row, APathBase));
      Item.Full = std::max(Item.Full, TextWidth(Item.Cells.back()));
    }
    if (Item.Full == 0 && !AWithEmpty)
      continue;
    Item.Full = std::max(Item.Full, TextWidth(Column.Caption));
    Item.Least = Order.Least > 0 ? std::min(Item.Full, Order.Least) : Item.Full;
    Item.Comfort = Order.Comfort > 0 ? std::min(Item.Full, Order.Comfort) : Item.Least;
    Item.Width = Item.Full;
    Result.push_back(std::move(Item));
  }
  return Result;
}

size_t LineWidth(const std::vector<TTableColumn> &AColumns) {
  size_t Width = 0;
  for (const TTableColumn &Column : AColumns)
    Width += Column.Width;
  return Width + (AColumns.empty() ? 0 : Gap * (AColumns.size() - 1));
}

// How many of AColumns, from the first, fit AWidth at the widths AOf gives;
// the first that does not fit ends the table, so that a left-out column
// never matters more than one shown.
template <class TOf>
size_t Fitting(const std::vector<TTableColumn> &AColumns, size_t AWidth, TOf AOf) {
  size_t Used = 0, Kept = 0;
  for (; Kept < AColumns.size(); ++Kept) {
    const size_t Need = AOf(AColumns[Kept]) + (Kept > 0 ? Gap : 0);
    if (Used + Need > AWidth && Kept > 0)
      break;
    Used += Need;
  }
  return Kept;
}

// The columns up to the path are what a person reads the table for.
constexpr size_t Essential = 5;

// Keeps the columns that fit AWidth: while those up to the path fit at ease,
// as many more as fit beside them; else only those, cut to their least.
void KeepFitting(std::vector<TTableColumn> &AColumns, size_t AWidth) {
  const size_t AtEase = Fitting(AColumns, AWidth, [](const TTableColumn &A) { return A.Comfort; });
  if (AtEase >= std::min(Essential, AColumns.size())) {
    AColumns.resize(AtEase);
    for (TTableColumn &Column : AColumns)
      Column.Least = Column.Comfort;
    return;
  }
  const size_t Least = Fitting(AColumns, AWidth, [](const TTableColumn &A) { return A.Least; });
  AColumns.resize(std::min(Least, Essential));
}

// Shares AWidth among the columns: each gets up to a common level, so that
// short texts show whole and the long ones share the rest alike; what is
// left below the next level goes to the first columns.
void ShareWidth(std::vector<TTableColumn> &AColumns, size_t AWidth) {
  auto WidthAt = [&](size_t ALevel) {
    for (TTableColumn &Column : AColumns)
      Column.Width = std::min(Column.Full, std::max(Column.Least, ALevel));
    return LineWidth(AColumns);
  };
  if (WidthAt(SIZE_MAX) <= AWidth || WidthAt(0) > AWidth)
    return; // nothing to cut, or a first column wider than the line on its own
  size_t Level = 0;
  while (WidthAt(Level + 1) <= AWidth)
    ++Level;
  size_t Left = AWidth - WidthAt(Level);
  for (TTableColumn &Column : AColumns)
    if (Left > 0 && Column.Width < Column.Full && Column.Width == Level) {
      ++Column.Width;
      --Left;
    }
}

void WriteLine(std::ostream &AOut, const std::vector<TTableColumn> &AColumns,
               const std::vector<std::string> &ACells) {
  std::string Line;
  for (size_t Col = 0; Col < AColumns.size(); ++Col) {
    const TCatalogueColumn &Column = *AColumns[Col].Column;
    const std::string Text = Cut(ACells[Col], AColumns[Col].Width, Column.Id == TColumnId::ciPath);
    const std::string Pad(AColumns[Col].Width - TextWidth(Text), ' ');
    if (Col > 0)
      Line += std::string(Gap, ' ');
    Line += Column.Alignment == TColumnAlignment::caRight ? Pad + Text : Text + Pad;
  }
  while (!Line.empty() && Line.back() == ' ')
    Line.pop_back();
  AOut << Line << '\n';
}

} // namespace

namespace {

// COLUMNS as a number; 0 when it is not set or no width.
size_t ColumnsVariable() {
  if (const char *Columns = std::getenv("COLUMNS")) {
    char *End = nullptr;
    const long Value = std::strtol(Columns, &End, 10);
    if (End != Columns && *End == '\0' && Value > 0)
      return size_t(Value);
  }
  return 0;
}

} // namespace

size_t TerminalWidth(int ADescriptor) {
  if (ADescriptor < 0 || isatty(ADescriptor) != 1)
    return 0;
  winsize Size{};
  if (ioctl(ADescriptor, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0)
    return Size.ws_col;
  const size_t Columns = ColumnsVariable();
  return Columns > 0 ? Columns : 80;
}

size_t PipeTableWidth() {
  const size_t Columns = ColumnsVariable();
  return Columns > 0 ? Columns : 120;
}

std::string ReadableSize(uint64_t AValue) {
  static const char *const Units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  if (AValue < 1000)
    return std::to_string(AValue) + " B";
  double Value = double(AValue);
  size_t Unit = 0;
  // Rounded as shown: 999,960 bytes read "1.0 MB", not "1000.0 kB".
  while (Value >= 999.95 && Unit + 1 < std::size(Units)) {
    Value /= 1000;
    ++Unit;
  }
  char Buffer[32];
  std::snprintf(Buffer, sizeof(Buffer), "%.1f %s", Value, Units[Unit]);
  return Buffer;
}

void WriteTable(std::ostream &AOut, const std::vector<const TEngine *> &ARows, bool AWithProbe,
                size_t AWidth, const std::string &APathBase) {
  if (ARows.empty())
    return; // a header over nothing says less than the message that none was found
  // A terminal has no room for columns that show nothing.
  std::vector<TTableColumn> Columns = TableColumns(ARows, AWithProbe, AWidth == 0, APathBase);
  if (AWidth > 0) {
    KeepFitting(Columns, AWidth);
    ShareWidth(Columns, AWidth);
  }
  std::vector<std::string> Cells;
  for (const TTableColumn &Column : Columns)
    Cells.push_back(Column.Column->Caption);
  WriteLine(AOut, Columns, Cells);
  for (size_t Row = 0; Row < ARows.size(); ++Row) {
    Cells.clear();
    for (const TTableColumn &Column : Columns)
      Cells.push_back(Column.Cells[Row]);
    WriteLine(AOut, Columns, Cells);
  }
}

} // namespace rw
