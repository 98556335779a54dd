#include "cli/uTerminalTable.h"

#include "catalogue/uCatalogueColumns.h"
#include "catalogue/uCatalogueExport.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace rw {

namespace {

// The table's columns by how much a person looking for an engine needs
// them: what it is and whether it works, then who made it and what it can
// use, then where it lives, and the measurements and sizes last. The
// variant list goes last of all: Fairy-Max's alone is a thousand characters.
constexpr TColumnId TableOrder[] = {
    TColumnId::ciNumber,
    TColumnId::ciName,
    TColumnId::ciProtocols,
    TColumnId::ciStatus,
    TColumnId::ciAuthor,
    TColumnId::ciVersion,
    TColumnId::ciHash,
    TColumnId::ciThreads,
    TColumnId::ciPath,
    TColumnId::ciOptions,
    TColumnId::ciMemory,
    TColumnId::ciTotalSize,
    TColumnId::ciInitializationTime,
    TColumnId::ciDepth1Moves,
    TColumnId::ciDepth2Moves,
    TColumnId::ciModified,
    TColumnId::ciExecutableSize,
    TColumnId::ciDataSize,
    TColumnId::ciDepth1Nodes,
    TColumnId::ciDepth2Nodes,
    TColumnId::ciProtocolError,
    TColumnId::ciVariants,
};

constexpr size_t Gap = 2;       // spaces between two columns
constexpr size_t ShortCut = 10; // a text column is cut to no less than this

// Display width of UTF-8 text: one column per code point.
size_t TextWidth(const std::string &AText) {
  size_t Width = 0;
  for (unsigned char C : AText)
    if ((C & 0xC0) != 0x80)
      ++Width;
  return Width;
}

// AText cut to AWidth columns, its end replaced by an ellipsis.
std::string Cut(const std::string &AText, size_t AWidth) {
  if (TextWidth(AText) <= AWidth)
    return AText;
  size_t Kept = 0, End = 0;
  for (; End < AText.size(); ++End)
    if ((AText[End] & 0xC0) != 0x80 && Kept++ == AWidth - 1)
      break;
  return AText.substr(0, End) + "…";
}

struct TTableColumn {
  const TCatalogueColumn *Column;
  std::vector<std::string> Cells;
  size_t Full = 0;  // the width that shows every cell whole
  size_t Least = 0; // the width it may be cut to
  size_t Width = 0;
};

// Numbers and protocol lists are short and read wrong when cut; free texts
// are cut.
bool MayCut(const TCatalogueColumn &AColumn) {
  return AColumn.Kind == TColumnKind::ckText && AColumn.Id != TColumnId::ciProtocols;
}

std::vector<TTableColumn> TableColumns(const std::vector<const TEngine *> &ARows, bool AWithProbe) {
  std::vector<TTableColumn> Result;
  for (TColumnId Id : TableOrder) {
    const TCatalogueColumn &Column = CatalogueColumn(Id);
    if (Column.FromProbe && !AWithProbe)
      continue;
    TTableColumn Item{&Column, {}, TextWidth(Column.Caption)};
    for (size_t Row = 0; Row < ARows.size(); ++Row) {
      Item.Cells.push_back(CellText(Column, *ARows[Row], Row));
      Item.Full = std::max(Item.Full, TextWidth(Item.Cells.back()));
    }
    Item.Least = MayCut(Column) ? std::min(Item.Full, ShortCut) : Item.Full;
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

// Keeps the columns, in their order, that fit AWidth at their least width;
// the first that does not fit ends the table, so that a left-out column
// never matters more than one shown.
void KeepFitting(std::vector<TTableColumn> &AColumns, size_t AWidth) {
  size_t Used = 0, Kept = 0;
  for (; Kept < AColumns.size(); ++Kept) {
    const size_t Need = AColumns[Kept].Least + (Kept > 0 ? Gap : 0);
    if (Used + Need > AWidth && Kept > 0)
      break;
    Used += Need;
  }
  AColumns.resize(Kept);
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
    const std::string Text = Cut(ACells[Col], AColumns[Col].Width);
    const std::string Pad(AColumns[Col].Width - TextWidth(Text), ' ');
    if (Col > 0)
      Line += std::string(Gap, ' ');
    Line += AColumns[Col].Column->Alignment == TColumnAlignment::caRight ? Pad + Text : Text + Pad;
  }
  while (!Line.empty() && Line.back() == ' ')
    Line.pop_back();
  AOut << Line << '\n';
}

} // namespace

size_t TerminalWidth(int ADescriptor) {
  if (ADescriptor < 0 || isatty(ADescriptor) != 1)
    return 0;
  winsize Size{};
  if (ioctl(ADescriptor, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0)
    return Size.ws_col;
  if (const char *Columns = std::getenv("COLUMNS")) {
    char *End = nullptr;
    const long Value = std::strtol(Columns, &End, 10);
    if (End != Columns && *End == '\0' && Value > 0)
      return size_t(Value);
  }
  return 80;
}

void WriteTable(std::ostream &AOut, const std::vector<const TEngine *> &ARows, bool AWithProbe,
                size_t AWidth) {
  std::vector<TTableColumn> Columns = TableColumns(ARows, AWithProbe);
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
