// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/widgets/uDView.h"

#include "platform/uAscii.h"

#include "services/uLog.h"
#include "shell/widgets/uCellText.h"
#include "shell/widgets/uTextFilter.h"
#include "shell/widgets/ufFindDialog.h"

#include <QAccessible>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstring>
#include <numeric>
#include <string_view>

namespace rw {

namespace {

// The margin between a cell's text and its sides.
constexpr int CellMargin = 3;
// The narrowest a column gets by dragging its border.
constexpr int MinColumnWidth = 3;
// Less horizontal travel than this between press and release on a header is
// a click, not a drag.
constexpr int ClickTravel = 3;
// Enough texts for every cell of a large screen several times over.
constexpr qsizetype MaxCachedLayouts = 20000;
// Scrolling to the current column keeps this much of its left neighbour.
constexpr int ColumnLeadIn = 24;

// Scroll Lock state shared by all grids, since both flags live at file level. GScrollLockOn flips
// with each press that reaches a grid, GScrollLockDown holds while the key stays down, and either
// one makes ScrollLockActive true. Pressing once to switch the lock off therefore still counts as
// active until the key is released.
bool GScrollLockOn = false;
bool GScrollLockDown = false;

// Masks out modifiers such as Qt::KeypadModifier, so that exact comparisons like Shift ==
// Qt::ControlModifier in keyPressEvent are not upset by them.
const Qt::KeyboardModifiers ShiftKeys =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

QColor Shaded(const QColor &AColor) {
  // About 3.7 % darker: odd rows stand apart without hurting contrast.
  auto Dim = [](int AChannel) { return AChannel * 63109 / 65536; };
  // The integer division rounds down: a channel of 255 becomes 245 and 0 stays 0. Alpha is not
  // carried over, so the shaded colour is opaque.
  return QColor(Dim(AColor.red()), Dim(AColor.green()), Dim(AColor.blue()));
}

// Used for header captions, which go through the rectangle form of drawText; cell texts are placed
// with AlignedOffset instead. A value outside the enumeration falls through to left alignment.
Qt::Alignment QtAlignment(TAlignment AAlignment) {
  switch (AAlignment) {
  case TAlignment::taRightJustify:
    return Qt::AlignRight | Qt::AlignVCenter;
  case TAlignment::taCenter:
    return Qt::AlignHCenter | Qt::AlignVCenter;
  case TAlignment::taLeftJustify:
    break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

// Where text of AWidth starts in ARoom.
int AlignedOffset(TAlignment AAlignment, int ARoom, int AWidth) {
  // With a room of 100 and a text of 40 this gives 60 for right, 30 for centre and 0 for left.
  // FillView calls it only when the text fits, so the result does not get negative there.
  switch (AAlignment) {
  case TAlignment::taRightJustify:
    return ARoom - AWidth;
  case TAlignment::taCenter:
    return (ARoom - AWidth) / 2;
  case TAlignment::taLeftJustify:
    break;
  }
  return 0;
}

// Digits and the marks that numbers, dates and times are written with.
bool IsNumberText(const QString &AText) {
  // An empty text is refused because the loop below would accept it. One foreign character, a plus
  // sign or a letter for instance, is enough to send the whole text to normal shaping. The two
  // escapes are the no-break space and the narrow no-break space, which some locales put between
  // digit groups.
  if (AText.isEmpty())
    return false;
  for (QChar Char : AText) {
    const char16_t Code = Char.unicode();
    if (!((Code >= u'0' && Code <= u'9') || Code == u',' || Code == u'.' || Code == u'-' ||
          Code == u':' || Code == u'/' || Code == u' ' || Code == u'\u00A0' || Code == u'\u202F'))
      return false;
  }
  return true;
}

} // namespace

TDView::TDView(QWidget *AParent) : TDScrollView(AParent) {
  setObjectName("DView");
  // FillView covers every pixel: filling the background first is wasted.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  SetEnableZoom(true);
  // Gives the grid font, the row height and the scroll steps their first values; the geometry and
  // painting code divides by or multiplies with FRowHeight.
  ApplyZoom();
}

TDView::~TDView() = default;

// --- Assistive technology ----------------------------------------------------

void TDView::NotifyReset() {
  // The event is built only while an accessibility client is active. A model reset tells it that
  // whatever it knew about rows, columns and child numbers no longer holds, so callers send it
  // after changing any of these.
  if (!QAccessible::isActive())
    return;
  QAccessibleTableModelChangeEvent Event(this, QAccessibleTableModelChangeEvent::ModelReset);
  QAccessible::updateAccessibility(&Event);
}

void TDView::NotifyCurrent() {
  if (!QAccessible::isActive())
    return;
  const int Child = CurrentChild();
  // Focus is announced only while the view has it, or a grid updated in the background would pull
  // a screen reader to itself. The selection event below is sent either way.
  if (Child >= 0 && hasFocus()) {
    QAccessibleEvent Event(this, QAccessible::Focus);
    Event.setChild(Child);
    QAccessible::updateAccessibility(&Event);
  }
  NotifySelection();
}

void TDView::NotifySelection() {
  if (!QAccessible::isActive())
    return;
  QAccessibleEvent Event(this, QAccessible::SelectionWithin);
  QAccessible::updateAccessibility(&Event);
}

// Numbers the current cell for accessibility events, or returns -1 when the current row is unset
// or filtered out, or no column is shown.
int TDView::CurrentChild() const {
  const std::vector<int> Shown = ShownColumns();
  const int Row = DisplayRowOf(FActualRow);
  if (Row < 0 || Shown.empty())
    return -1;
  const auto Found = std::find(Shown.begin(), Shown.end(), FActualColumn);
  const int Column = Found == Shown.end() ? 0 : static_cast<int>(Found - Shown.begin());
  // Children are counted row by row over the shown columns, with the header as the first row. With
  // 4 shown columns, display row 2 and the second shown column this is (2 + 1) * 4 + 1 = 13. A
  // current column that is unset or hidden counts as the first one.
  return (Row + 1) * static_cast<int>(Shown.size()) + Column;
}

// --- Columns ---------------------------------------------------------------

void TDView::SetColumnCount(int AValue) {
  AValue = std::max(0, AValue);
  int Old = ColumnCount();
  if (AValue == Old)
    return;
  FColumns.resize(AValue);
  if (AValue > Old) {
    // New columns go to the right end of the display order. FColumnOrder has to stay a permutation
    // of all column indexes, because display positions are turned into indexes through it without
    // further checks.
    for (int I = Old; I < AValue; ++I)
      FColumnOrder.push_back(I);
  } else {
    std::erase_if(FColumnOrder, [AValue](int AIndex) { return AIndex >= AValue; });
    // Runs backwards so that an erase does not shift entries still to be visited. Index and
    // direction are erased at the same place because the two vectors are parallel.
    for (size_t K = FSortByIndexes.size(); K-- > 0;)
      if (FSortByIndexes[K] >= AValue) {
        FSortByIndexes.erase(FSortByIndexes.begin() + static_cast<ptrdiff_t>(K));
        FSortByOrders.erase(FSortByOrders.begin() + static_cast<ptrdiff_t>(K));
      }
    if (FActualColumn >= AValue)
      FActualColumn = -1;
    // The hot column is a display position, and positions may mean another column once some have
    // been taken out.
    ClearHot();
  }
  UpdateColumnWidths();
  NotifyReset();
  viewport()->update();
}

void TDView::AddColumn(const std::string &ACaption, int AWidth, TAlignment AAlignment,
                       bool ASortable, bool AOwnDraw) {
  // The new column is last both by index and in the display order, so ColumnCount() - 1 addresses
  // it in the next call.
  SetColumnCount(ColumnCount() + 1);
  SetColumn(ColumnCount() - 1, ACaption, AWidth, AAlignment, ASortable, AOwnDraw);
}

void TDView::SetColumn(int AIndex, const std::string &ACaption, int AWidth, TAlignment AAlignment,
                       bool ASortable, bool AOwnDraw) {
  // An index out of range is ignored; unlike AddColumn, this method does not make columns.
  if (AIndex < 0 || AIndex >= ColumnCount())
    return;
  TColumn &Column = FColumns[AIndex];
  Column.Caption = ACaption;
  // The width is given for zoom 1. A width of 0 makes the column automatic: UpdateColumnWidths
  // then gives it an equal share of the view.
  Column.Width = AWidth;
  Column.Alignment = AAlignment;
  Column.Click = ASortable;
  Column.OwnDraw = AOwnDraw;
  Column.RealWidth = 0;
  UpdateColumnWidths();
  viewport()->update();
}

// --- Rows --------------------------------------------------------------------

void TDView::GrowRowArrays(int ACount) {
  if (static_cast<int>(FRowOrder.size()) >= ACount)
    return;
  // Capacity doubles from 8, so 100 rows get 128 slots, and it is not reduced again. Both vectors
  // keep the same size, so a data row is a valid index into either. Their size is therefore not
  // the row count: loops must stop at FAllRowCount or FFilteredRowCount.
  size_t Size = 8;
  while (Size < static_cast<size_t>(ACount))
    Size *= 2;
  FRowOrder.resize(Size, 0);
  FSelectedRows.resize(Size, false);
}

void TDView::SetRowCount(int AValue) {
  AValue = std::max(0, AValue);
  if (AValue == FAllRowCount)
    return;
  GrowRowArrays(AValue);
  if (AValue > FAllRowCount) {
    for (int I = FAllRowCount; I < AValue; ++I) {
      // The slots may still hold an order and selection marks from before an earlier shrink, so
      // both are set anew rather than relied on.
      FRowOrder[I] = I;
      FSelectedRows[I] = false;
    }
  } else if (AValue > 0) {
    // A sorted order may hold removed rows in its front part: 4 1 0 3 2 cut to three entries would
    // still name row 4. Starting again from 0, 1, 2 removes them, and FilterAndSort below restores
    // the sorting.
    std::iota(FRowOrder.begin(), FRowOrder.begin() + AValue, 0);
  }
  FAllRowCount = AValue;
  FFilteredRowCount = AValue;
  // The main window reads the current row as an engine index: it must not
  // outlive the row.
  if (FActualRow >= AValue)
    FActualRow = -1;
  // FHotRow is a display row and FActualRow a data row; both have to stay below the new count.
  if (FHotRow >= AValue)
    FHotRow = -1;
  UpdateContentHeight();
  // With a filter or a sort key set, this may call the data handlers for the new rows, so the
  // owner's data must already cover them when the count is raised.
  FilterAndSort();
  NotifyReset();
  viewport()->update();
}

int TDView::SelCount() const {
  // Counts only the first FAllRowCount marks, since spare slots behind them may hold old ones.
  // Selected rows that the filter hides are included.
  return static_cast<int>(
      std::count(FSelectedRows.begin(), FSelectedRows.begin() + FAllRowCount, true));
}

void TDView::SetActualRow(int AValue) {
  // Takes a data row, not a display row; anything out of range means no current row. The selection
  // is left as it is, and FOnCellClick is not called.
  FActualRow = AValue >= 0 && AValue < FAllRowCount ? AValue : -1;
  int Row = DisplayRowOf(FActualRow);
  if (Row >= 0)
    OffsetOnRect(QRect(OffsetX(), Row * FRowHeight, 1, 2 * FRowHeight));
  NotifyCurrent();
  viewport()->update();
}

// Turns a data row into its display position by a linear search through the filtered part of the
// order. A row that the filter hides gives -1, like an unset one, so callers have to handle -1
// even for a valid current row.
int TDView::DisplayRowOf(int ADataRow) const {
  if (ADataRow < 0)
    return -1;
  auto End = FRowOrder.begin() + FFilteredRowCount;
  auto It = std::find(FRowOrder.begin(), End, ADataRow);
  return It == End ? -1 : static_cast<int>(It - FRowOrder.begin());
}

// --- Data access -------------------------------------------------------------

std::string TDView::FetchText(int AColIndex, int ARowIndex, const QRect &ARect) {
  // FOnGetData wins when both handlers are set, and with neither the text is empty. Exceptions
  // from a handler pass through; CellText is the variant that catches them.
  std::string Text;
  if (FOnGetData) {
    FOnGetData(this, Text, AColIndex, ARowIndex, ARect);
  } else if (FOnGetDataEx) {
    TCellValue Value;
    FOnGetDataEx(this, Value, AColIndex, ARowIndex, ARect);
    Text = CellValueText(Value);
  }
  return Text;
}

TCellValue TDView::FetchValue(int AColIndex, int ARowIndex) {
  TCellValue Value;
  // Needs FOnGetDataEx to be set, as calling an empty std::function throws std::bad_function_call.
  // Callers check HasValues first or, like HideEmptyColumns, get here only when the grid has a
  // data event that is not FOnGetData.
  FOnGetDataEx(this, Value, AColIndex, ARowIndex, QRect());
  return Value;
}

std::string TDView::CellText(int AColIndex, int ARowIndex, const QRect &ARect) {
  // Caught per cell, so that one failing cell is logged and reads as empty while painting,
  // filtering or copying goes on with the next. An exception must not travel out through Qt's
  // event handling either.
  try {
    return FetchText(AColIndex, ARowIndex, ARect);
  } catch (...) {
    OutputException(std::current_exception());
    return std::string();
  }
}

// --- Filtering and sorting ---------------------------------------------------

void TDView::SetSortBy(const std::vector<int> &AIndexes, const std::vector<bool> &AOrders) {
  // Only stores the keys; rows keep their order until FilterAndSort runs next. An index out of
  // range is dropped together with its direction, and a missing direction counts as ascending:
  // with 4 columns, {2, 9, 0} and {true} give {2, 0} and {true, false}.
  FSortByIndexes.clear();
  FSortByOrders.clear();
  for (size_t K = 0; K < AIndexes.size(); ++K)
    if (AIndexes[K] >= 0 && AIndexes[K] < ColumnCount()) {
      FSortByIndexes.push_back(AIndexes[K]);
      FSortByOrders.push_back(K < AOrders.size() && AOrders[K]);
    }
  viewport()->update();
}

void TDView::DataChanged() {
  // HideEmptyColumns has to come before UpdateColumnWidths, because the content width adds up
  // visible columns only.
  FilterAndSort();
  HideEmptyColumns();
  UpdateColumnWidths();
  NotifyReset();
  viewport()->update();
}

void TDView::FilterAndSort() {
  // Covers the real rows without the spare slots. The first FFilteredRowCount entries are then the
  // rows on show, and only these are sorted.
  const std::span<int> Rows(FRowOrder.data(), static_cast<size_t>(FAllRowCount));
  const bool ByText = FTextFilter && !FTextFilter->IsEmpty();
  if (!ByText && !FRowFilter) {
    FFilteredRowCount = FilterRows(Rows, nullptr);
  } else {
    FFilteredRowCount = FilterRows(Rows, [this, ByText](int ARow) {
      // The row filter runs first, since it can reject a row before any text is fetched. The text
      // filter needs one matching column, and hidden columns are searched too.
      if (FRowFilter && !FRowFilter(ARow))
        return false;
      if (!ByText)
        return true;
      for (int Col = 0; Col < ColumnCount(); ++Col)
        if (FTextFilter->Accept(CellText(Col, ARow)))
          return true;
      return false;
    });
  }
  SortRows(Rows.first(static_cast<size_t>(FFilteredRowCount)), FSortByIndexes, FSortByOrders,
           *this);
  // The scroll range follows the number of rows that passed, so this has to come after filtering.
  UpdateContentHeight();
}

bool TDView::HasValues() const {
  return static_cast<bool>(FOnGetDataEx);
}

TCellValue TDView::Value(int AColIndex, int ARowIndex) {
  return FetchValue(AColIndex, ARowIndex);
}

std::string TDView::Text(int AColIndex, int ARowIndex) {
  // Unlike CellText, neither this nor Value catches exceptions from the data handlers; they reach
  // the caller.
  return FetchText(AColIndex, ARowIndex, QRect());
}

std::string TDView::ValueText(const TCellValue &AValue) {
  return CellValueText(AValue);
}

void TDView::HideEmptyColumns() {
  if (!HasDataEvent() || FAllRowCount == 0) {
    // Without rows or a data event each column would count as empty and the header would vanish,
    // so all of them are shown.
    for (TColumn &Column : FColumns)
      Column.Visible = true;
    return;
  }
  // A column empty in every row asks for every cell, many thousand of them
  // while a scan fills the grid: a value is looked at without making its
  // text.
  auto HasText = [this](int ACol, int ARow) {
    // This handler can only deliver text, so there is no value to look at. It is tested first
    // because FetchText prefers it too.
    if (FOnGetData)
      return !CellText(ACol, ARow).empty();
    try {
      const TCellValue Value = FetchValue(ACol, ARow);
      switch (Value.Type()) {
      case TCellType::ctEmpty:
        return false;
      case TCellType::ctString:
        return !Value.AsString().empty();
      case TCellType::ctDateTime:
        return !CellValueText(Value).empty(); // a date out of range has none
      default:
        return true; // numbers always read as some text
      }
    } catch (...) {
      OutputException(std::current_exception());
      return false;
    }
  };
  for (int Col = 0; Col < ColumnCount(); ++Col) {
    bool Visible = false;
    // Stops at the first row with content, so a filled column costs few calls. All rows are looked
    // at, not just the filtered ones, so typing a filter does not make columns come and go.
    for (int Row = 0; Row < FAllRowCount && !Visible; ++Row)
      Visible = HasText(Col, Row);
    FColumns[Col].Visible = Visible;
  }
}

void TDView::UpdateColumnWidths() {
  // Automatic columns share the width beside the scroll bar, divided by the number of all columns,
  // hidden ones included. With 600 pixels and 3 columns the share is 200, and zoom 1.5 turns it
  // into a RealWidth of 300. Width stays in units of zoom 1, while RealWidth is in pixels.
  int Share = ColumnCount() > 0 ? (width() - VertScrollBarWidth()) / ColumnCount() : 0;
  int Total = 0;
  for (TColumn &Column : FColumns) {
    Column.RealWidth =
        static_cast<int32_t>(std::lround((Column.Width != 0 ? Column.Width : Share) * Zoom()));
    if (Column.Visible)
      Total += Column.RealWidth;
  }
  SetUserArea(QSize(Total, UserArea().height()));
}

void TDView::UpdateContentHeight() {
  // The header stays at the top of the view and covers one row height, so the content is one row
  // taller than its rows; otherwise the last row could not be scrolled clear of the bottom edge.
  // Ten rows of 20 pixels need 220.
  SetUserArea(QSize(UserArea().width(), (FFilteredRowCount + 1) * FRowHeight));
}

void TDView::SetZoom(double AValue) {
  // The base class settles the factor first, because ApplyZoom reads it back through Zoom().
  TDScrollView::SetZoom(AValue);
  ApplyZoom();
}

void TDView::ApplyZoom() {
  // QFontInfo gives the size in pixels even for a font set in points, where QFont::pixelSize
  // returns -1. A size of 13 at zoom 1.5 becomes 20. The lower limit of 1 is needed because
  // setPixelSize does not accept 0.
  int Pixels = QFontInfo(font()).pixelSize();
  FGridFont = font();
  FGridFont.setPixelSize(std::max(1, static_cast<int>(std::lround(Pixels * Zoom()))));
  FRowHeight = QFontMetrics(FGridFont).height() + 5;
  // Cached widths, glyphs and shortened texts belong to the old font. Clearing the flag makes
  // PlaceNumber build the raw font again.
  FTextLayouts.clear();
  FRawFontMade = false;
  UpdateColumnWidths();
  UpdateContentHeight();
  UpdateSteps();
  viewport()->update();
}

int TDView::PageStep() const {
  return RowsPerPage() * FRowHeight;
}

int TDView::RowsPerPage() const {
  // Counts whole rows below the header: a view of 205 pixels with rows of 20 holds (205 - 20) / 20
  // = 9. The minimum of 1 keeps Page Up and Page Down moving in a very low view.
  return FRowHeight > 0 ? std::max(1, (NowMaxHeight() - FRowHeight) / FRowHeight) : 1;
}

// --- Text filter -------------------------------------------------------------

TTextFilter &TDView::TextFilter() {
  // Made on first use, so a grid that is not searched has a null FTextFilter; FilterAndSort tests
  // for that and for an empty filter. The handler may capture this because the view owns the
  // filter.
  if (!FTextFilter) {
    FTextFilter = std::make_unique<TTextFilter>();
    FTextFilter->SetOnChange([this] { TextFilterChanged(); });
  }
  return *FTextFilter;
}

void TDView::SetRowFilter(std::function<bool(int ARow)> ARowFilter) {
  // The function is given data row indexes and returns true for rows to keep; an empty function
  // removes the filter. If its answers change later, the rows have to be filtered again through
  // DataChanged or another call of this method.
  FRowFilter = std::move(ARowFilter);
  TextFilterChanged();
}

void TDView::TextFilterChanged() {
  // Unlike DataChanged, this leaves column visibility and widths alone, since neither depends on
  // the filter.
  FilterAndSort();
  NotifyReset();
  viewport()->update();
}

void TDView::ShowFindDialog() {
  // The dialog works on the view's own filter, whose change handler refreshes the rows, so nothing
  // is read back after exec.
  TfFindDialog Dialog(TextFilter(), this);
  Dialog.exec();
}

// --- Selection and clipboard -------------------------------------------------

void TDView::SelectAll() {
  // Marks rows hidden by the filter as well, although SelectionText later copies only the shown
  // ones. The handler is called with -1 for column and row, as no single cell was clicked.
  std::fill(FSelectedRows.begin(), FSelectedRows.begin() + FAllRowCount, true);
  if (FOnCellClick)
    FOnCellClick(this, -1, -1, Qt::NoModifier);
  NotifySelection();
  viewport()->update();
}

void TDView::DeselectAll() {
  std::fill(FSelectedRows.begin(), FSelectedRows.end(), false);
  if (FOnCellClick)
    FOnCellClick(this, -1, -1, Qt::NoModifier);
  NotifySelection();
  viewport()->update();
}

// Returns display positions, not column indexes. With the order {2, 0, 1} and column 0 hidden the
// result is {0, 2}.
std::vector<int> TDView::ShownColumns() const {
  std::vector<int> Result;
  for (int Column = 0; Column < ColumnCount(); ++Column)
    if (FColumns[FColumnOrder[Column]].Visible)
      Result.push_back(Column);
  return Result;
}

// Goes through ClickRow with Ctrl, which toggles one row and leaves the others alone. The
// comparison is therefore essential: without it, selecting a selected row would clear it. As with
// a click, the row becomes current, is scrolled into view and is reported to FOnCellClick.
void TDView::SetRowSelected(int ADisplayRow, bool ASelected) {
  if (ADisplayRow >= 0 && ADisplayRow < FFilteredRowCount &&
      FSelectedRows[FRowOrder[ADisplayRow]] != ASelected)
    ClickRow(FActualColumn, ADisplayRow, Qt::ControlModifier);
}

std::string TDView::SelectionText() {
  std::string Result;
  if (!HasDataEvent())
    return Result;
  // Follows the screen: filtered rows in sorted order, visible columns in display order. Cells are
  // separated by tabs, and each line ends with CR LF.
  for (int Pos = 0; Pos < FFilteredRowCount; ++Pos) {
    int Row = FRowOrder[Pos];
    if (!FSelectedRows[Row])
      continue;
    std::string Line;
    for (int Col : FColumnOrder)
      if (FColumns[Col].Visible)
        Line += CellText(Col, Row) + '\t';
    // The line is empty only when no column is visible, since even an empty cell adds its tab.
    // Calling pop_back on an empty string would be undefined.
    if (Line.empty())
      continue;
    Line.pop_back();
    Result += Line + "\r\n";
  }
  return Result;
}

void TDView::CopySelection() {
  // With nothing selected, the clipboard keeps what it holds.
  std::string Text = SelectionText();
  if (!Text.empty())
    QGuiApplication::clipboard()->setText(QString::fromStdString(Text));
}

int TDView::IdealHeight() const {
  // Uses all rows rather than the filtered ones, so the wanted height does not change while a
  // filter is typed.
  return (FAllRowCount + 1) * FRowHeight + HorzScrollBarHeight() + 2;
}

// --- Settings ----------------------------------------------------------------

std::string TDView::SettingsSection() const {
  // Takes the nearest ancestor that has an object name: an unnamed panel inside "MainForm" gives
  // "MainForm.DView". Stored settings hang on these names, so renaming either widget makes them
  // unreachable.
  QString Parent;
  for (QWidget *Widget = parentWidget(); Widget != nullptr && Parent.isEmpty();
       Widget = Widget->parentWidget())
    Parent = Widget->objectName();
  return (Parent + QLatin1Char('.') + objectName()).toStdString();
}

TDViewState TDView::State() const {
  TDViewState Result;
  Result.Zoom = Zoom();
  Result.OffsetX = OffsetX();
  Result.OffsetY = OffsetY();
  Result.SortByIndexes = FSortByIndexes;
  Result.SortByOrders = FSortByOrders;
  // Stores the width for zoom 1 rather than RealWidth, so an automatic column stays automatic (0)
  // and the zoom is not applied twice on restoring. Widths are listed by column index, not by
  // display position.
  for (const TColumn &Column : FColumns)
    Result.Widths.push_back(Column.Width);
  Result.ColumnOrder = FColumnOrder;
  return Result;
}

void TDView::SetState(const TDViewState &AState) {
  SetZoom(AState.Zoom);
  SetSortBy(AState.SortByIndexes, AState.SortByOrders);
  for (size_t I = 0; I < FColumns.size() && I < AState.Widths.size(); ++I)
    FColumns[I].Width = AState.Widths[I];
  // An order that does not hold every column once is left alone.
  std::vector<int> Sorted = AState.ColumnOrder;
  // Sorting a permutation of the indexes gives 0, 1, 2 and so on. For three columns {2, 0, 1}
  // passes, while {0, 0, 1} or a list of another length is refused.
  std::sort(Sorted.begin(), Sorted.end());
  std::vector<int> Every(FColumns.size());
  std::iota(Every.begin(), Every.end(), 0);
  if (Sorted == Every)
    FColumnOrder = AState.ColumnOrder;
  UpdateColumnWidths();
  // Comes last because offsets are pixels of the zoomed content. They may have to wait until
  // enough rows have arrived.
  RestoreOffset(AState.OffsetX, AState.OffsetY);
  viewport()->update();
}

// --- Geometry ----------------------------------------------------------------

int TDView::BorderTolerance() const {
  // Four pixels at 96 dpi and six at 144 dpi, so the area for grabbing a border keeps its physical
  // size.
  return static_cast<int>(std::lround(4 * logicalDpiX() / 96.0));
}

// The result is in content coordinates; callers subtract OffsetX for the screen. Hidden columns
// add nothing, and a position past the end gives the full width.
int TDView::ColumnLeft(int ADisplayColumn) const {
  int Left = 0;
  for (int Pos = 0; Pos < ADisplayColumn && Pos < ColumnCount(); ++Pos) {
    const TColumn &Column = FColumns[FColumnOrder[Pos]];
    if (Column.Visible)
      Left += Column.RealWidth;
  }
  return Left;
}

QRect TDView::CellRect(int ADisplayColumn, int ADisplayRow) const {
  if (ADisplayColumn < 0 || ADisplayColumn >= ColumnCount())
    return QRect();
  const TColumn &Column = FColumns[FColumnOrder[ADisplayColumn]];
  if (!Column.Visible)
    return QRect();
  int Left = ColumnLeft(ADisplayColumn) - OffsetX();
  // Any negative row means the header, which does not scroll vertically. With rows of 20 pixels
  // and an offset of 30, display row 3 starts at (3 + 1) * 20 - 30 = 50.
  int Top = ADisplayRow < 0 ? 0 : (ADisplayRow + 1) * FRowHeight - OffsetY();
  return QRect(Left, Top, Column.RealWidth, FRowHeight);
}

THitTest TDView::HitTest(const QPoint &APoint) const {
  THitTest Result;
  if (!viewport()->rect().contains(APoint))
    return Result;
  int X = APoint.x() + OffsetX();
  int Right = 0;
  std::vector<std::pair<int, int>> Borders; // display column, right border
  for (int Pos = 0; Pos < ColumnCount(); ++Pos) {
    const TColumn &Column = FColumns[FColumnOrder[Pos]];
    if (!Column.Visible)
      continue;
    Right += Column.RealWidth;
    Borders.emplace_back(Pos, Right);
    // Takes the first visible column whose right border lies beyond the point. Past the last
    // column none is found and the default result is returned, so the last border can be grabbed
    // from its left side only.
    if (Result.Column < 0 && Right > X)
      Result.Column = Pos;
  }
  if (Result.Column < 0)
    return Result;
  if (APoint.y() < FRowHeight) {
    Result.Action = TViewAction::vaColumnClick;
    int Nearest = BorderTolerance() + 1;
    // A resize names the column left of the border, even if the point is already in the next one.
    // With borders at 100 and 106, a tolerance of 4 and X = 103, both are 3 away and the second
    // column is resized.
    for (const auto &[Pos, Border] : Borders) {
      int Distance = std::abs(X - Border);
      // On equal distance the later border wins.
      if (Distance <= Nearest && Distance <= BorderTolerance()) {
        Nearest = Distance;
        Result.Action = TViewAction::vaColumnResize;
        Result.Column = Pos;
      }
    }
    return Result;
  }
  // Inverse of CellRect: with rows of 20 pixels and an offset of 30, y = 50 gives (50 + 30 - 20) /
  // 20 = 3. Below the last row the column stays set while action and row keep their defaults.
  int Row = (APoint.y() + OffsetY() - FRowHeight) / FRowHeight;
  if (Row >= 0 && Row < FFilteredRowCount) {
    Result.Action = TViewAction::vaRow;
    Result.Row = Row;
  }
  return Result;
}

// --- Mouse -------------------------------------------------------------------

void TDView::ClearHot() {
  FHotRow = -1;
  FHotColumn = -1;
  FWhere = TViewAction::vaNone;
  FIX = -1;
  FIY = -1;
}

void TDView::UpdateHot(const QPoint &APoint) {
  THitTest Hit = HitTest(APoint);
  int HotColumn = Hit.Action == TViewAction::vaRow || Hit.Action == TViewAction::vaColumnClick
                      ? Hit.Column
                      : -1;
  // Without hot tracking the row is fixed at -1, so moving down a column does not count as a
  // change and causes no repaint.
  int HotRow = HotTrack() ? Hit.Row : -1;
  if (Hit.Action == TViewAction::vaColumnResize)
    viewport()->setCursor(Qt::SplitHCursor);
  else
    viewport()->unsetCursor();
  bool Changed = Hit.Action != FWhere || HotColumn != FHotColumn || HotRow != FHotRow;
  FLWhere = FWhere;
  FWhere = Hit.Action;
  FIX = Hit.Column;
  FIY = Hit.Row;
  FHotColumn = HotColumn;
  FHotRow = HotRow;
  if (Changed)
    viewport()->update();
}

void TDView::mousePressEvent(QMouseEvent *AEvent) {
  Qt::MouseButton Button = AEvent->button();
  // Other buttons, and presses during a scroll-bar drag, are left to the base class.
  if ((Button != Qt::LeftButton && Button != Qt::RightButton) || MouseAction()) {
    TDScrollView::mousePressEvent(AEvent);
    return;
  }
  QPoint Point = AEvent->position().toPoint();
  Qt::KeyboardModifiers Shift = AEvent->modifiers() & ShiftKeys;
  THitTest Hit = HitTest(Point);
  FLWhere = FWhere;
  FWhere = Hit.Action;
  FIX = Hit.Column;
  FIY = Hit.Row;
  FBDown = true;
  switch (Hit.Action) {
  case TViewAction::vaNone:
    // A plain click on empty space clears the selection; Shift or Ctrl keeps it, as the user is
    // probably still building it.
    if (!(Shift & (Qt::ShiftModifier | Qt::ControlModifier)))
      DeselectAll();
    break;
  case TViewAction::vaRow:
    // A right click on the selection keeps it for the context menu.
    if (Button == Qt::RightButton && FSelectedRows[FRowOrder[Hit.Row]])
      break;
    ClickRow(Hit.Column, Hit.Row, Shift);
    break;
  case TViewAction::vaColumnClick:
    if (Button == Qt::LeftButton) {
      // Nothing is sorted or moved yet: the release decides between the two by where it happens
      // and how far the mouse went.
      FDragColumn = Hit.Column;
      FDragFrom = Point.x();
    }
    break;
  case TViewAction::vaColumnResize:
    if (Button == Qt::LeftButton) {
      // FColumnMove is a column index, whereas FDragColumn is a display position. FColumnMoveW
      // keeps the stored width for Escape, even 0, while FColumnMoveBase is the width to add
      // travel to: an automatic column drawn 300 wide at zoom 1.5 gives 0 and 200.
      FColumnMove = FColumnOrder[Hit.Column];
      const TColumn &Column = FColumns[FColumnMove];
      FColumnMoveX = Point.x();
      FColumnMoveW = Column.Width;
      FColumnMoveBase = Column.Width != 0
                            ? Column.Width
                            : static_cast<int>(std::lround(Column.RealWidth / Zoom()));
    }
    break;
  }
  AEvent->accept();
}

void TDView::mouseMoveEvent(QMouseEvent *AEvent) {
  QPoint Point = AEvent->position().toPoint();
  FMousePos = Point;
  FMouseInside = viewport()->rect().contains(Point);
  if (FColumnMove >= 0) {
    // The border follows the mouse whatever the zoom.
    int Travel = static_cast<int>(std::lround((Point.x() - FColumnMoveX) / Zoom()));
    // At zoom 1.5, 30 pixels of travel change the width by 20. The first move turns an automatic
    // column into one of fixed width, since the stored width is no longer 0.
    FColumns[FColumnMove].Width = std::max(MinColumnWidth, FColumnMoveBase + Travel);
    UpdateColumnWidths();
    viewport()->update();
    return;
  }
  // The hot state is frozen while a header is dragged; the release brings it up to date.
  if (FDragColumn >= 0)
    return;
  UpdateHot(Point);
}

void TDView::mouseReleaseEvent(QMouseEvent *AEvent) {
  FBDown = false;
  if (AEvent->button() != Qt::LeftButton) {
    AEvent->accept();
    return;
  }
  QPoint Point = AEvent->position().toPoint();
  if (FDragColumn >= 0) {
    THitTest Hit = HitTest(Point);
    // Dropping on another column moves the dragged one there. A release on the same column sorts
    // only if the travel stayed under ClickTravel, so a drag that returns to its start area does
    // nothing.
    if (Hit.Column >= 0 && Hit.Column != FDragColumn)
      MoveColumn(FDragColumn, Hit.Column);
    else if (FColumnMove < 0 && std::abs(Point.x() - FDragFrom) < ClickTravel) {
      int Index = FColumnOrder[FDragColumn];
      if (FColumns[Index].Click)
        SortClick(Index, AEvent->modifiers() & Qt::ControlModifier);
    }
  }
  // The drag ends here wherever the button was released. A value of -1 in FDragColumn and
  // FColumnMove is what mouseMoveEvent and the Leave handling read as no drag.
  FDragColumn = -1;
  FDragFrom = -1;
  FColumnMove = -1;
  FColumnMoveX = -1;
  FColumnMoveW = -1;
  FColumnMoveBase = -1;
  UpdateHot(Point);
  AEvent->accept();
}

void TDView::mouseDoubleClickEvent(QMouseEvent *AEvent) {
  if (AEvent->button() != Qt::LeftButton || MouseAction()) {
    mousePressEvent(AEvent);
    return;
  }
  THitTest Hit = HitTest(AEvent->position().toPoint());
  if (Hit.Action == TViewAction::vaColumnResize) {
    TColumn &Column = FColumns[FColumnOrder[Hit.Column]];
    Column.Width = Column.MaxWidth;
    UpdateColumnWidths();
    viewport()->update();
  } else {
    // The second press of the double click acts as a press.
    mousePressEvent(AEvent);
  }
  // Runs after the press has been handled, so a double-clicked row is already the current one.
  // Double clicks on the header or on empty space call it too.
  if (FOnDblClick)
    FOnDblClick(this);
}

void TDView::MoveColumn(int AFrom, int ATo) {
  // The current column is a display position: it follows its column.
  int Current =
      FActualColumn >= 0 && FActualColumn < ColumnCount() ? FColumnOrder[FActualColumn] : -1;
  int Index = FColumnOrder[AFrom];
  // The column ends up exactly at ATo in either direction: moving 0 to 2 in {0, 1, 2, 3} gives {1,
  // 2, 3} and then {1, 2, 0, 3}. ATo is still a valid place after the erase, at most the end.
  FColumnOrder.erase(FColumnOrder.begin() + AFrom);
  FColumnOrder.insert(FColumnOrder.begin() + ATo, Index);
  if (Current >= 0)
    FActualColumn = static_cast<int>(std::find(FColumnOrder.begin(), FColumnOrder.end(), Current) -
                                     FColumnOrder.begin());
  UpdateColumnWidths();
  NotifyReset();
  viewport()->update();
}

// With the keys {2 ascending, 5 descending}, a click on 2 leaves {2 descending} and a click on 5
// leaves {5 ascending}. Ctrl+click on 5 gives {2 ascending, 5 ascending}, and on a column that is
// no key yet appends it as ascending.
void TDView::SortClick(int AColIndex, bool AAdd) {
  auto It = std::find(FSortByIndexes.begin(), FSortByIndexes.end(), AColIndex);
  auto Key = static_cast<size_t>(It - FSortByIndexes.begin());
  if (AAdd) {
    if (It == FSortByIndexes.end()) {
      FSortByIndexes.push_back(AColIndex);
      FSortByOrders.push_back(false);
    } else {
      FSortByOrders[Key] = !FSortByOrders[Key];
    }
  } else if (Key == 0 && !FSortByIndexes.empty()) {
    bool Descending = !FSortByOrders[0];
    FSortByIndexes = {AColIndex};
    FSortByOrders = {Descending};
  } else {
    FSortByIndexes = {AColIndex};
    FSortByOrders = {false};
  }
  DataChanged();
}

void TDView::ClickRow(int AColumn, int ARow, Qt::KeyboardModifiers AShift) {
  if (!(AShift & Qt::ControlModifier))
    std::fill(FSelectedRows.begin(), FSelectedRows.end(), false);
  // Callers pass -1 for no row. The selection has then already been cleared unless Ctrl was held,
  // and the current row stays.
  if (ARow < 0 || ARow >= FFilteredRowCount) {
    viewport()->update();
    return;
  }
  if ((AShift & Qt::ShiftModifier) && FActualRow >= 0) {
    // FStartShift is the display row of the last click without a Shift range and stays put here:
    // clicking 2, then Shift+5, then Shift+1 selects 2 to 5 and then 1 to 2. It is clamped because
    // a filter may have left fewer rows since.
    int Anchor = std::clamp(FStartShift, 0, FFilteredRowCount - 1);
    for (int Pos = std::min(Anchor, ARow); Pos <= std::max(Anchor, ARow); ++Pos)
      FSelectedRows[FRowOrder[Pos]] = true;
  } else {
    FStartShift = ARow;
    // Without Ctrl all marks were cleared above, so the toggle selects the row; with Ctrl it flips
    // it.
    FSelectedRows[FRowOrder[ARow]] = !FSelectedRows[FRowOrder[ARow]];
  }
  // The row is kept as a data row, so it survives sorting, while the column is kept as a display
  // position, which MoveColumn adjusts.
  FActualRow = FRowOrder[ARow];
  FActualColumn = AColumn;
  if (FOnCellClick)
    FOnCellClick(this, AColumn, ARow, AShift);
  // The row above the current one is part of the target so that the row
  // never ends up under the header.
  int Left = 0;
  // Without a column, as with the keys, the target is as wide as the content, so the horizontal
  // offset is left alone.
  int Width = UserArea().width();
  if (AColumn >= 0 && AColumn < ColumnCount()) {
    Left = ColumnLeft(AColumn) - ColumnLeadIn;
    Width = FColumns[FColumnOrder[AColumn]].RealWidth + ColumnLeadIn;
  }
  OffsetOnRect(QRect(Left, ARow * FRowHeight, Width, 2 * FRowHeight));
  NotifyCurrent();
  viewport()->update();
}

bool TDView::viewportEvent(QEvent *AEvent) {
  switch (AEvent->type()) {
  case QEvent::Leave:
    FMouseInside = false;
    // During a drag the mouse may leave the view, and the drag has to go on undisturbed.
    if (FDragColumn < 0 && FColumnMove < 0) {
      ClearHot();
      viewport()->update();
    }
    break;
  case QEvent::ToolTip: {
    auto *Help = static_cast<QHelpEvent *>(AEvent);
    // FHint is the full text of the shortened cell or caption that lay under the mouse at the last
    // painting. An empty hint closes a tip that is still open.
    if (FHint.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(Help->globalPos(), FHint, viewport());
    return true;
  }
  default:
    break;
  }
  return TDScrollView::viewportEvent(AEvent);
}

// --- Keys --------------------------------------------------------------------

bool TDView::ScrollLockActive() {
  return GScrollLockOn || GScrollLockDown;
}

bool TDView::event(QEvent *AEvent) {
  // During a resize Esc belongs to the grid, not to the dialog around it.
  if (AEvent->type() == QEvent::ShortcutOverride && FColumnMove >= 0 &&
      static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Escape) {
    // Accepting the override makes Qt deliver Escape as an ordinary key press, and keyPressEvent
    // then restores the old width.
    AEvent->accept();
    return true;
  }
  return TDScrollView::event(AEvent);
}

void TDView::keyReleaseEvent(QKeyEvent *AEvent) {
  // Auto-repeat produces release events too; these must not count as the key going up.
  if (AEvent->key() == Qt::Key_ScrollLock && !AEvent->isAutoRepeat())
    GScrollLockDown = false;
  TDScrollView::keyReleaseEvent(AEvent);
}

void TDView::keyPressEvent(QKeyEvent *AEvent) {
  Qt::KeyboardModifiers Shift = AEvent->modifiers() & ShiftKeys;
  int Key = AEvent->key();
  // The exact comparison leaves combinations such as Ctrl+Shift+C to the code below and the base
  // class.
  if (Shift == Qt::ControlModifier && (Key == Qt::Key_A || Key == Qt::Key_C || Key == Qt::Key_F)) {
    if (Key == Qt::Key_A)
      SelectAll();
    else if (Key == Qt::Key_C)
      CopySelection();
    else
      ShowFindDialog();
    AEvent->accept();
    return;
  }
  switch (Key) {
  case Qt::Key_ScrollLock:
    if (!AEvent->isAutoRepeat()) {
      GScrollLockOn = !GScrollLockOn;
      GScrollLockDown = true;
    }
    break;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    if (FOnDblClick) {
      // Enter counts as a double click on a row, whatever part of the grid the mouse last pointed
      // at.
      FWhere = TViewAction::vaRow;
      FOnDblClick(this);
      TDScrollView::keyPressEvent(AEvent);
      // Accepted after the base class has seen it, so that Enter does not also press the default
      // button of a surrounding dialog.
      AEvent->accept();
      return;
    }
    break;
  case Qt::Key_Escape:
    FSearchText.clear();
    if (FColumnMove >= 0) {
      // Puts back the width from before the drag, including 0 for an automatic column. Clearing
      // FColumnMove makes further mouse moves harmless to the width while the button is still
      // down.
      FColumns[FColumnMove].Width = FColumnMoveW;
      FColumnMove = -1;
      UpdateColumnWidths();
      viewport()->update();
      AEvent->accept();
      return;
    }
    break;
  case Qt::Key_Space:
    // A plain Space selects just the current row and Ctrl+Space toggles it. If no row is current
    // or the filter hides it, DisplayRowOf gives -1 and ClickRow does no more than clear the
    // selection.
    ClickRow(-1, DisplayRowOf(FActualRow), Shift);
    TDScrollView::keyPressEvent(AEvent);
    AEvent->accept();
    return;
  case Qt::Key_Up:
  case Qt::Key_Down:
  case Qt::Key_PageUp:
  case Qt::Key_PageDown:
  case Qt::Key_Home:
  case Qt::Key_End:
    // With Scroll Lock active the keys go on to the base class, which scrolls the content and
    // leaves the current row alone.
    if (!ScrollLockActive()) {
      MoveByKey(Key, Shift);
      AEvent->accept();
      return;
    }
    break;
  default:
    break;
  }
  TDScrollView::keyPressEvent(AEvent);
  // Typing searches only without Ctrl, Alt or Meta; Shift is allowed, as capitals need it.
  if (!(Shift & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
      TypeSearch(AEvent->text()))
    AEvent->accept();
}

void TDView::MoveByKey(int AKey, Qt::KeyboardModifiers AShift) {
  int Last = FFilteredRowCount - 1;
  // Is -1 without a visible current row: Down then goes to row 0, and Up, aiming at -2, is clamped
  // to row 0 as well.
  int Current = DisplayRowOf(FActualRow);
  int Target = -1;
  switch (AKey) {
  case Qt::Key_Up:
    Target = Current - 1;
    break;
  case Qt::Key_Down:
    Target = Current + 1;
    break;
  case Qt::Key_PageUp:
    Target = Current - RowsPerPage();
    break;
  case Qt::Key_PageDown:
    Target = Current + RowsPerPage();
    break;
  case Qt::Key_Home:
    Target = 0;
    break;
  case Qt::Key_End:
    Target = Last;
    break;
  default:
    return;
  }
  // Clamping lets a page step stop at the ends: from row 95 with 9 rows per page and a last row of
  // 99, 104 becomes 99. An empty list passes -1, which also keeps std::clamp from getting an upper
  // limit below the lower one.
  ClickRow(-1, Last < 0 ? -1 : std::clamp(Target, 0, Last), AShift);
}

bool TDView::TypeSearch(const QString &AText) {
  // True means that the key was used for the search, even if no row matched; keyPressEvent then
  // accepts it. The search runs in the current column, so without one the key is not used.
  if (AText.isEmpty() || !AText.at(0).isPrint())
    return false;
  if (!HasDataEvent() || FFilteredRowCount == 0 || FActualColumn < 0 ||
      FActualColumn >= ColumnCount())
    return false;
  int Col = FColumnOrder[FActualColumn];
  int Start = DisplayRowOf(FActualRow);
  std::string Char = AText.toStdString();
  int Found;
  // Pressing the same key again steps through the rows that start with it. Another key extends the
  // search: "s" and then "a" looks for "sa", and if no row matches, the text falls back to "a" for
  // the next key. Escape empties it.
  if (Char == FLastKey) {
    Found = FindRowFrom(Start, Col, Char);
  } else {
    FSearchText += Char;
    Found = FindRowFrom(Start, Col, FSearchText);
    if (Found < 0)
      FSearchText = Char;
  }
  if (Found >= 0)
    ClickRow(FActualColumn, Found, Qt::NoModifier);
  FLastKey = Char;
  return true;
}

int TDView::FindRowFrom(int AStart, int AColIndex, const std::string &APrefix) {
  for (int Step = 1; Step <= FFilteredRowCount; ++Step) {
    // Starts after AStart and wraps around, testing AStart itself last: with 5 rows and a start of
    // 3 the order is 4, 0, 1, 2, 3. A start of -1 begins at row 0. With no rows the loop does not
    // run, so there is no division by zero.
    int Pos = (AStart + Step) % FFilteredRowCount;
    if (Pos < 0)
      Pos += FFilteredRowCount;
    if (StartsWithTextAscii(CellText(AColIndex, FRowOrder[Pos]), APrefix))
      return Pos;
  }
  return -1;
}

void TDView::focusInEvent(QFocusEvent *AEvent) {
  TDScrollView::focusInEvent(AEvent);
  // The frame, the outline of the current row and the colours of selected rows all depend on the
  // focus.
  viewport()->update();
}

void TDView::focusOutEvent(QFocusEvent *AEvent) {
  TDScrollView::focusOutEvent(AEvent);
  viewport()->update();
}

void TDView::resizeEvent(QResizeEvent *AEvent) {
  TDScrollView::resizeEvent(AEvent);
  // Automatic columns take their share from the width of the view, so they have to be worked out
  // again.
  UpdateColumnWidths();
}

void TDView::changeEvent(QEvent *AEvent) {
  TDScrollView::changeEvent(AEvent);
  if (AEvent->type() == QEvent::FontChange)
    ApplyZoom();
  else if (AEvent->type() == QEvent::PaletteChange || AEvent->type() == QEvent::StyleChange)
    viewport()->update();
}

// --- Painting ----------------------------------------------------------------

void TDView::Fill(QPainter &APainter) {
  FillView(APainter);
}

TDView::TTextLayout &TDView::LayoutOf(const QString &AText, const QFontMetrics &AMetrics) {
  // Shaping a text costs far more than looking it up, and most repaints
  // (hover, selection, scrolling by a row) show the texts of the last one.
  if (FTextLayouts.size() >= MaxCachedLayouts && !FTextLayouts.contains(AText))
    FTextLayouts.clear();
  // A lookup adds an entry when there is none, and a negative width marks one not yet measured.
  // The reference is good only until the next call, which may insert or clear; FillView finishes
  // each cell before asking for another.
  TTextLayout &Layout = FTextLayouts[AText];
  if (Layout.Width < 0 && !PlaceNumber(AText, Layout))
    Layout.Width = AMetrics.horizontalAdvance(AText);
  return Layout;
}

bool TDView::PlaceNumber(const QString &AText, TTextLayout &ALayout) {
  // Most cells of a catalogue are numbers. Their characters neither join
  // nor reorder, so the font's glyphs and advances (with its kerning) give
  // what shaping would give, at a fraction of the cost of shaping.
  if (!IsNumberText(AText))
    return false;
  // The flag is separate from the font's validity, so a font that cannot be made is tried once per
  // zoom or font change and not for each cell.
  if (!FRawFontMade) {
    FRawFont = QRawFont::fromFont(FGridFont);
    FRawFontMade = true;
  }
  if (!FRawFont.isValid())
    return false;
  QList<quint32> Glyphs = FRawFont.glyphIndexesForString(AText);
  // A character the font lacks comes from another font: shaping finds it.
  if (Glyphs.size() != AText.size() || Glyphs.contains(0u))
    return false;
  // Each glyph starts where the advances before it end: advances of 7, 7 and 4 give positions 0, 7
  // and 11 and a width of 18. All exits with false come before ALayout is touched, so its glyph
  // run stays empty and FillView uses drawText.
  QList<QPointF> Advances = FRawFont.advancesForGlyphIndexes(Glyphs, QRawFont::KernedAdvances);
  QList<QPointF> Positions;
  Positions.reserve(Advances.size());
  qreal X = 0;
  for (const QPointF &Advance : Advances) {
    Positions.append(QPointF(X, 0));
    X += Advance.x();
  }
  ALayout.Glyphs.setRawFont(FRawFont);
  ALayout.Glyphs.setGlyphIndexes(Glyphs);
  ALayout.Glyphs.setPositions(Positions);
  ALayout.Width = static_cast<int>(std::lround(X));
  return true;
}

// Paints in layers that rely on their order: rows, grid lines, the outline of the current row,
// then the header over rows scrolled partly beneath it, and the focus frame on top.
void TDView::FillView(QPainter &APainter) {
  FHint.clear();
  // Set while the data handlers are called for the cells and cleared at the end, as the painter
  // does not outlive the painting.
  FCanvas = &APainter;
  const QPalette &Palette = palette();
  const QColor Workspace = Palette.color(QPalette::Mid);
  const QColor Window = Palette.color(QPalette::Base);
  const QColor WindowText = Palette.color(QPalette::Text);
  const QColor HotLight = Palette.color(QPalette::Link);
  const QColor Highlight = Palette.color(QPalette::Highlight);
  const QColor HighlightText = Palette.color(QPalette::HighlightedText);
  const QColor Face = Palette.color(QPalette::Button);
  const QColor FaceText = Palette.color(QPalette::ButtonText);
  const bool Focused = hasFocus();
  const int ViewWidth = NowMaxWidth();
  const int ViewHeight = NowMaxHeight();
  // This row may lie partly under the header: with rows of 20 pixels and an offset of 30 it is row
  // 1, whose top is at 10.
  const int FirstRow = FRowHeight > 0 ? OffsetY() / FRowHeight : 0;
  const QFontMetrics Metrics(FGridFont);
  const int Baseline = (FRowHeight - Metrics.height()) / 2 + Metrics.ascent();
  APainter.setFont(FGridFont);

  // The visible columns that reach into the view.
  struct TPainted {
    int Pos;
    int Left;
    TColumn *Column;
  };
  std::vector<TPainted> Painted;
  int X = -OffsetX();
  for (int Pos = 0; Pos < ColumnCount() && X < ViewWidth; ++Pos) {
    TColumn &Column = FColumns[FColumnOrder[Pos]];
    if (!Column.Visible || Column.RealWidth <= 0)
      continue;
    int Left = X;
    X += Column.RealWidth;
    // Columns wholly to the left are skipped but still move X on, so after the loop X is the right
    // edge of the last column reached.
    if (X <= 0)
      continue;
    // Collected anew at each painting from the rows on screen, so longer texts further down do not
    // count.
    Column.MaxWidth = MinColumnWidth;
    Painted.push_back({Pos, Left, &Column});
  }
  const int Start = Painted.empty() ? 0 : std::max(0, Painted.front().Left);
  const int End = std::min(X, ViewWidth);

  // Row by row: a row's colours are the same in every column, so its
  // background and pen are set once.
  int RowsBottom = FRowHeight;
  for (int Row = FirstRow;; ++Row) {
    const int Top = (Row + 1) * FRowHeight - OffsetY();
    if (Top >= ViewHeight)
      break;
    const QRect Line(Start, Top, End - Start, FRowHeight);
    // The loop runs on to the bottom of the view, since the area below the last row has to be
    // painted here too: the viewport is not cleared beforehand.
    if (Row >= FFilteredRowCount) {
      APainter.fillRect(Line, Workspace);
      continue;
    }
    RowsBottom = Top + FRowHeight;
    const int DataRow = FRowOrder[Row];
    const bool Selected = FSelectedRows[DataRow];
    QColor Back = Selected ? (Focused ? Highlight : Face) : Window;
    // Goes by display row, so the stripes keep alternating after sorting and filtering.
    if (Row % 2 == 1)
      Back = Shaded(Back);
    APainter.fillRect(Line, Back);
    APainter.setPen(Selected ? (Focused ? HighlightText : FaceText)
                             : (Row == FHotRow && HotTrack() ? HotLight : WindowText));
    for (const TPainted &Cell : Painted) {
      TColumn &Column = *Cell.Column;
      const QRect Rect(Cell.Left, Top, Column.RealWidth, FRowHeight);
      const QString Text = QString::fromStdString(CellText(FColumnOrder[Cell.Pos], DataRow, Rect));
      if (Text.isEmpty())
        continue;
      TTextLayout &Layout = LayoutOf(Text, Metrics);
      const int TextWidth = Layout.Width;
      Column.MaxWidth = std::max(Column.MaxWidth, TextWidth + 2 * CellMargin);
      // Own-drawn columns get only their background here, not their text. The check comes after
      // the measuring so that MaxWidth is kept for them as well.
      if (Column.OwnDraw || Column.RealWidth <= MinColumnWidth)
        continue;
      const int Room = Column.RealWidth - 2 * CellMargin;
      // Placed by hand: the rectangle form of drawText lays out every cell
      // as a paragraph, several times slower. A shortened text fills its
      // room, whatever the alignment.
      if (TextWidth <= Room) {
        const QPoint Origin(Cell.Left + CellMargin +
                                AlignedOffset(Column.Alignment, Room, TextWidth),
                            Top + Baseline);
        if (Layout.Glyphs.isEmpty())
          APainter.drawText(Origin, Text);
        else
          APainter.drawGlyphRun(Origin, Layout.Glyphs);
        continue;
      }
      // The shortened text is kept with the room it was made for and made again when the column
      // width changes. Columns holding the same text share one entry, so with different widths
      // they replace each other's version.
      if (Layout.ElidedRoom != Room) {
        Layout.Elided = Metrics.elidedText(Text, Qt::ElideRight, Room);
        Layout.ElidedRoom = Room;
      }
      APainter.drawText(QPoint(Cell.Left + CellMargin, Top + Baseline), Layout.Elided);
      if (FMouseInside && Rect.contains(FMousePos))
        FHint = Text;
    }
  }

  // Grid lines along the bottom and right edge of every cell.
  // (Filled rectangles: the raster engine fills far faster than it draws lines.)
  for (int Bottom = (FirstRow + 2) * FRowHeight - OffsetY() - 1; Bottom < RowsBottom;
       Bottom += FRowHeight)
    APainter.fillRect(QRect(Start, Bottom, End - Start, 1), Face);
  for (const TPainted &Cell : Painted)
    APainter.fillRect(
        QRect(Cell.Left + Cell.Column->RealWidth - 1, FRowHeight, 1, RowsBottom - FRowHeight),
        Face);
  if (X < ViewWidth)
    APainter.fillRect(QRect(X, 0, ViewWidth - X, ViewHeight), Workspace);

  int Current = DisplayRowOf(FActualRow);
  if (Focused && Current >= 0) {
    APainter.save();
    // Keeps the outline out of the header when the current row is scrolled partly or wholly
    // beneath it.
    APainter.setClipRect(QRect(0, FRowHeight, ViewWidth, ViewHeight - FRowHeight));
    APainter.setPen(Palette.color(QPalette::Shadow));
    APainter.setBrush(Qt::NoBrush);
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height,
    // hence the adjustment.
    APainter.drawRect(
        QRect(-OffsetX(), (Current + 1) * FRowHeight - OffsetY(), UserArea().width(), FRowHeight)
            .adjusted(0, 0, -1, -1));
    APainter.restore();
  }

  for (const TPainted &Cell : Painted)
    PaintHeaderCell(APainter, QRect(Cell.Left, 0, Cell.Column->RealWidth, FRowHeight), Cell.Pos);

  if (Focused) {
    constexpr int FrameWidth = 2;
    QRect View = viewport()->rect();
    APainter.fillRect(QRect(0, 0, View.width(), FrameWidth), Highlight);
    APainter.fillRect(QRect(0, View.height() - FrameWidth, View.width(), FrameWidth), Highlight);
    APainter.fillRect(QRect(0, 0, FrameWidth, View.height()), Highlight);
    APainter.fillRect(QRect(View.width() - FrameWidth, 0, FrameWidth, View.height()), Highlight);
  }
  FCanvas = nullptr;
}

void TDView::PaintHeaderCell(QPainter &APainter, const QRect &ARect, int ADisplayColumn) {
  const QPalette &Palette = palette();
  const int ColIndex = FColumnOrder[ADisplayColumn];
  const TColumn &Column = FColumns[ColIndex];
  // Only sortable columns light up, as a click on the others does nothing.
  const bool Hot = HotTrack() && FWhere == TViewAction::vaColumnClick &&
                   FHotColumn == ADisplayColumn && Column.Click;
  const QColor Face = Palette.color(Hot ? QPalette::Highlight : QPalette::Button);
  const QColor Fore = Palette.color(Hot ? QPalette::HighlightedText : QPalette::ButtonText);

  QLinearGradient Fade(ARect.topLeft(), ARect.bottomLeft());
  Fade.setColorAt(0, Face.lighter(112));
  Fade.setColorAt(0.5, Face);
  Fade.setColorAt(1, Face.darker(108));
  APainter.fillRect(ARect, Fade);

  auto Key = std::find(FSortByIndexes.begin(), FSortByIndexes.end(), ColIndex);
  int Left = ARect.left() + CellMargin;
  APainter.setPen(Fore);
  if (Key != FSortByIndexes.end()) {
    auto Number = static_cast<size_t>(Key - FSortByIndexes.begin());
    // Down stands for descending and up for ascending. From the second key on its rank follows, so
    // the third key, ascending, reads "▲3".
    QString Mark = FSortByOrders[Number] ? QStringLiteral(u"\u25BC") : QStringLiteral(u"\u25B2");
    if (Number > 0)
      Mark += QString::number(Number + 1);
    QFont MarkFont(QStringLiteral("Courier New"));
    MarkFont.setStyleHint(QFont::TypeWriter);
    MarkFont.setPixelSize(FGridFont.pixelSize());
    APainter.setFont(MarkFont);
    QRect MarkRect(Left, ARect.top(), ARect.right() - Left, ARect.height());
    APainter.drawText(MarkRect, Qt::AlignLeft | Qt::AlignVCenter, Mark);
    Left += QFontMetrics(MarkFont).horizontalAdvance(Mark) + 2;
    APainter.setFont(FGridFont);
  }
  // QRect::right() is the last pixel inside, hence the + 1: a column 100 wide at 0 has right() =
  // 99, and without a mark the caption gets 99 - 3 - 3 + 1 = 94 pixels. A sort mark moves Left and
  // takes its width from the caption.
  QRect CaptionRect(Left, ARect.top(), ARect.right() - CellMargin - Left + 1, ARect.height());
  if (CaptionRect.width() > 0) {
    const QFontMetrics Metrics(FGridFont);
    QString Caption = QString::fromStdString(Column.Caption);
    if (Metrics.horizontalAdvance(Caption) > CaptionRect.width()) {
      if (FMouseInside && ARect.contains(FMousePos))
        FHint = Caption;
      Caption = Metrics.elidedText(Caption, Qt::ElideRight, CaptionRect.width());
    }
    APainter.drawText(CaptionRect, static_cast<int>(QtAlignment(Column.Alignment)), Caption);
  }

  // Flat for unsortable columns, raised for sortable ones, sunk for keys.
  const QColor Light = Palette.color(QPalette::Light);
  const QColor Dark = Palette.color(QPalette::Dark);
  QColor TopLeft = Light;
  QColor BottomRight = Dark;
  if (!Column.Click)
    TopLeft = Face;
  else if (Key != FSortByIndexes.end())
    std::swap(TopLeft, BottomRight);
  APainter.setPen(TopLeft);
  APainter.drawLine(ARect.topLeft(), ARect.topRight());
  APainter.drawLine(ARect.topLeft(), ARect.bottomLeft());
  APainter.setPen(BottomRight);
  APainter.drawLine(ARect.bottomLeft(), ARect.bottomRight());
  APainter.drawLine(ARect.topRight(), ARect.bottomRight());
}

} // namespace rw
