// SPDX-License-Identifier: GPL-3.0-or-later
// A custom-drawn, virtual grid. It holds no cell data: whenever it paints,
// sorts, filters, copies, searches or measures, it asks its owner for a cell
// through OnGetData or OnGetDataEx, by column index and data-row index.
//
// Columns and rows each have two numberings: the index the owner knows
// (column index, data row) and the position on screen (display column,
// display row). ColumnOrder maps display columns to column indexes, RowOrder
// display rows to data rows; the first FilteredRowCount entries of RowOrder
// are the rows shown.
#pragma once

#include "services/uCellValue.h"
#include "shell/grid/uDViewState.h"
#include "shell/grid/uRowOrder.h"
#include "shell/widgets/uDScrollView.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFontMetrics;
class QPainter;

namespace rw {

class TTextFilter;

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// What lies under a point of the grid.
enum class TViewAction { vaNone, vaRow, vaColumnClick, vaColumnResize };

struct TColumn {
  std::string Caption = "<Empty>";
  // At zoom 1; 0 shares the control's width equally among all columns.
  int32_t Width = 64;
  // The widest cell text of the last painting plus 6: the width a double
  // click on the column's border gives.
  int32_t MaxWidth = 3;
  // On screen, zoom applied.
  int32_t RealWidth = 0;
  TAlignment Alignment = TAlignment::taLeftJustify;
  // Sortable by a header click.
  bool Click = true;
  bool Visible = true;
  // The owner paints the cells (on Canvas, in the rectangle it is given).
  bool OwnDraw = false;
};

struct THitTest {
  TViewAction Action = TViewAction::vaNone;
  int Column = -1; // display column
  int Row = -1;    // display row
};

class TDView : public TDScrollView, private IRowSource {
  Q_OBJECT
public:
  // ARect is the cell on the view while painting, and a null rectangle when
  // the text is wanted for sorting, filtering, copying, searching or
  // measuring. With both events set, OnGetDataEx serves only sorting.
  using TGetDataEvent = std::function<void(TDView *ASender, std::string &AData, int AColIndex,
                                           int ARowIndex, const QRect &ARect)>;
  using TGetDataExEvent = std::function<void(TDView *ASender, TCellValue &AData, int AColIndex,
                                             int ARowIndex, const QRect &ARect)>;
  // Display column and display row; column -1 for keyboard moves, -1 and -1
  // after SelectAll and DeselectAll.
  using TCellClickEvent = std::function<void(TDView *ASender, int AColumnIndex, int ARowIndex,
                                             Qt::KeyboardModifiers AShift)>;
  using TNotifyEvent = std::function<void(TDView *ASender)>;

  explicit TDView(QWidget *AParent = nullptr);
  ~TDView() override;

  // --- Events -----------------------------------------------------------
  const TGetDataEvent &OnGetData() const { return FOnGetData; }
  void SetOnGetData(TGetDataEvent AValue) { FOnGetData = std::move(AValue); }
  const TGetDataExEvent &OnGetDataEx() const { return FOnGetDataEx; }
  void SetOnGetDataEx(TGetDataExEvent AValue) { FOnGetDataEx = std::move(AValue); }
  const TCellClickEvent &OnCellClick() const { return FOnCellClick; }
  void SetOnCellClick(TCellClickEvent AValue) { FOnCellClick = std::move(AValue); }
  // A double click anywhere, and Enter.
  const TNotifyEvent &OnDblClick() const { return FOnDblClick; }
  void SetOnDblClick(TNotifyEvent AValue) { FOnDblClick = std::move(AValue); }

  // --- Columns ----------------------------------------------------------
  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  // New columns come last in the display order; removed ones leave it.
  void SetColumnCount(int AValue);
  // The owner may set Caption, Width and Alignment directly, then call
  // DataChanged.
  std::vector<TColumn> &Columns() { return FColumns; }
  const std::vector<TColumn> &Columns() const { return FColumns; }
  void AddColumn(const std::string &ACaption, int AWidth,
                 TAlignment AAlignment = TAlignment::taLeftJustify, bool ASortable = true,
                 bool AOwnDraw = false);
  void SetColumn(int AIndex, const std::string &ACaption, int AWidth, TAlignment AAlignment,
                 bool ASortable, bool AOwnDraw);
  const std::vector<int> &ColumnOrder() const { return FColumnOrder; }

  // --- Rows -------------------------------------------------------------
  int RowCount() const { return FAllRowCount; }
  void SetRowCount(int AValue);
  int FilteredRowCount() const { return FFilteredRowCount; }
  const std::vector<int> &RowOrder() const { return FRowOrder; }
  // Indexed by data row; may be longer than RowCount.
  const std::vector<bool> &SelectedRows() const { return FSelectedRows; }
  int SelCount() const;
  int RowHeight() const { return FRowHeight; }
  // The current data row, -1 for none; setting it scrolls it into view.
  int ActualRow() const { return FActualRow; }
  void SetActualRow(int AValue);
  // The current display column, -1 after a keyboard move.
  int ActualColumn() const { return FActualColumn; }
  // The display row of a data row, -1 when it is not shown.
  int DisplayRowOf(int ADataRow) const;

  // --- Sorting ----------------------------------------------------------
  // Column indexes of the sort keys, the primary key first, and whether each
  // is descending. SetSortBy does not sort: DataChanged does.
  const std::vector<int> &SortByIndexes() const { return FSortByIndexes; }
  const std::vector<bool> &SortByOrders() const { return FSortByOrders; }
  void SetSortBy(const std::vector<int> &AIndexes, const std::vector<bool> &AOrders);

  // Re-filters, re-sorts, hides the columns empty in every row, recomputes
  // the widths and repaints. The owner calls it whenever its data change.
  void DataChanged();

  // --- Selection and clipboard ------------------------------------------
  void SelectAll();
  void DeselectAll();
  // The selected shown rows in display order, their visible columns in
  // display order, separated by tabs, each row ended by CR LF.
  std::string SelectionText();
  // SelectionText to the clipboard; nothing selected leaves it alone.
  void CopySelection();

  // --- For assistive technology -----------------------------------------
  // The display columns shown (visible), in display order.
  std::vector<int> ShownColumns() const;
  // A cell's text as the grid shows it; an owner's error is reported and
  // gives an empty text.
  std::string ShownText(int AColIndex, int ADataRow) { return CellText(AColIndex, ADataRow); }
  // Adds a shown row to the selection or takes it out, as a Ctrl+click does.
  void SetRowSelected(int ADisplayRow, bool ASelected);

  // The height that shows every row.
  int IdealHeight() const;

  // The text filter of the find dialog, created on first use.
  // Rows that ARowFilter refuses are not shown, whatever the text filter
  // says; none shows every row.
  void SetRowFilter(std::function<bool(int ARow)> ARowFilter);
  TTextFilter &TextFilter();
  bool HasTextFilter() const { return FTextFilter != nullptr; }
  // The find dialog on the text filter, modal.
  void ShowFindDialog();

  // Zoom, offsets, sort keys, widths and column order, for the owner to keep
  // between runs (RWDViewState under SettingsSection). Setting the state
  // does not sort; a column order that does not fit is left as it is.
  TDViewState State() const;
  void SetState(const TDViewState &AState);
  // The nearest named ancestor's name, "." and the grid's name ("fMain.DView1").
  std::string SettingsSection() const;

  void SetZoom(double AValue) override;

  // --- Geometry and mouse state, in view coordinates ----------------------
  THitTest HitTest(const QPoint &APoint) const;
  // A display row's cell (row -1: the header cell) of a display column; an
  // empty rectangle for a hidden column.
  QRect CellRect(int ADisplayColumn, int ADisplayRow) const;
  TViewAction Where() const { return FWhere; }
  int HotRow() const { return FHotRow; }
  int HotColumn() const { return FHotColumn; }
  // The full text of the cut-off cell or caption under the mouse.
  const QString &Hint() const { return FHint; }
  // The painter while the grid paints, for own-drawn columns; null otherwise.
  QPainter *Canvas() const { return FCanvas; }
  const std::string &SearchText() const { return FSearchText; }

  // Scroll Lock as this program has seen it: Linux offers no portable query
  // of the keyboard's lock state, so the grids follow the key's presses.
  static bool ScrollLockActive();

protected:
  void Fill(QPainter &APainter) override;
  int LineStep() const override { return FRowHeight; }
  int PageStep() const override;

  bool event(QEvent *AEvent) override;
  bool viewportEvent(QEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void keyReleaseEvent(QKeyEvent *AEvent) override;
  void focusInEvent(QFocusEvent *AEvent) override;
  void focusOutEvent(QFocusEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;

private:
  // --- Data access ------------------------------------------------------
  bool HasDataEvent() const { return FOnGetData || FOnGetDataEx; }
  // Raise what the owner raises.
  std::string FetchText(int AColIndex, int ARowIndex, const QRect &ARect);
  TCellValue FetchValue(int AColIndex, int ARowIndex);
  // Reports an owner's error and gives an empty text.
  std::string CellText(int AColIndex, int ARowIndex, const QRect &ARect = QRect());

  // The cells the row order is worked out from.
  bool HasValues() const override;
  TCellValue Value(int AColIndex, int ARowIndex) override;
  std::string Text(int AColIndex, int ARowIndex) override;
  std::string ValueText(const TCellValue &AValue) override;

  // --- Assistive technology ---------------------------------------------
  // What it is told (nothing while none listens): the rows or columns
  // changed as a whole, the current row moved, the selection changed.
  void NotifyReset();
  void NotifyCurrent();
  void NotifySelection();
  // The child index of the current row's cell in the current column (the
  // first shown one after a keyboard move); -1 for none.
  int CurrentChild() const;

  // --- Filtering, sorting, measuring ------------------------------------
  void FilterAndSort();
  void HideEmptyColumns();
  void UpdateColumnWidths();
  void UpdateContentHeight();
  void ApplyZoom();
  void GrowRowArrays(int ACount);
  void TextFilterChanged();

  // --- Interaction ------------------------------------------------------
  void ClickRow(int AColumn, int ARow, Qt::KeyboardModifiers AShift);
  void MoveByKey(int AKey, Qt::KeyboardModifiers AShift);
  bool TypeSearch(const QString &AText);
  // The next shown row after AStart, wrapping around, whose text begins
  // with APrefix; -1 for none.
  int FindRowFrom(int AStart, int AColIndex, const std::string &APrefix);
  void SortClick(int AColIndex, bool AAdd);
  void MoveColumn(int AFrom, int ATo);
  void UpdateHot(const QPoint &APoint);
  void ClearHot();
  int RowsPerPage() const;
  int ColumnLeft(int ADisplayColumn) const;
  int BorderTolerance() const;

  // --- Painting ---------------------------------------------------------
  void FillView(QPainter &APainter);
  // A cell text's width in the grid's font, and the text shortened to the
  // room it last had to fit, remembered.
  struct TTextLayout {
    int Width = -1;
    int ElidedRoom = -1;
    QString Elided;
    // For numbers: the glyphs placed once, drawn without shaping the text
    // again (empty for other texts).
    QGlyphRun Glyphs;
  };
  TTextLayout &LayoutOf(const QString &AText, const QFontMetrics &AMetrics);
  // Places a text of digits and number marks from the font's glyphs, sets
  // its width; false for any other text.
  bool PlaceNumber(const QString &AText, TTextLayout &ALayout);
  void PaintHeaderCell(QPainter &APainter, const QRect &ARect, int ADisplayColumn);

  TGetDataEvent FOnGetData;
  TGetDataExEvent FOnGetDataEx;
  TCellClickEvent FOnCellClick;
  TNotifyEvent FOnDblClick;

  std::vector<TColumn> FColumns;
  std::vector<int> FColumnOrder;
  int FAllRowCount = 0;
  int FFilteredRowCount = 0;
  // Always a permutation of the data rows: the shown ones first.
  std::vector<int> FRowOrder;
  std::vector<bool> FSelectedRows;
  int FActualRow = -1;
  int FActualColumn = 0;
  int FStartShift = 0;
  std::vector<int> FSortByIndexes;
  std::vector<bool> FSortByOrders;
  int FRowHeight = 0;
  QFont FGridFont;

  int FHotRow = -1;
  int FHotColumn = -1;
  TViewAction FWhere = TViewAction::vaNone;
  TViewAction FLWhere = TViewAction::vaNone;
  int FIX = -1;
  int FIY = -1;
  int FDragColumn = -1;
  int FDragFrom = -1;
  int FColumnMove = -1;
  int FColumnMoveX = -1;
  int FColumnMoveW = -1;
  // The width the drag starts from: the one on screen for a column that
  // shares the control's width.
  int FColumnMoveBase = -1;
  bool FBDown = false;
  bool FMouseInside = false;
  QPoint FMousePos;

  std::string FLastKey;
  std::string FSearchText;
  std::unique_ptr<TTextFilter> FTextFilter;
  std::function<bool(int ARow)> FRowFilter;

  QString FHint;
  QPainter *FCanvas = nullptr;
  QHash<QString, TTextLayout> FTextLayouts;
  // The grid font's own glyphs, for placing numbers; made on first use.
  QRawFont FRawFont;
  bool FRawFontMade = false;
};

} // namespace rw
