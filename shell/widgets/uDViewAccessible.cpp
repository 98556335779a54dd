// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/widgets/uDViewAccessible.h"

#include "shell/widgets/uDView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

#include <algorithm>

namespace rw {

namespace {

// Presents a TDView grid to assistive technology as a table, through Qt's accessibility
// interfaces. An installed factory answers a request for a grid with a table object, which makes
// cell objects on demand, registers them with Qt and remembers their ids by child index. Both
// objects store only places and read text, geometry, selection and focus from the grid whenever
// asked. Child indexes depend on the number of shown columns, so a model change drops every
// remembered cell and later questions make new ones.
QString Q(const std::string &AText) {
  return QString::fromUtf8(AText);
}

// One cell, or a column's header (row -1), by its place on screen: display
// row and position among the shown columns. A cell outlives no change of
// rows or columns (the table drops them on a reset), but it checks its
// place on every question all the same.
class TDViewCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
  TDViewCellAccessible(TDView *AView, int ARow, int AColumn)
      : FView(AView), FRow(ARow), FColumn(AColumn) {}

  // A header has row -1 and so passes the row test even when the grid shows no rows. The column is
  // counted among the visible ones, so hiding a column can make the last position invalid.
  bool isValid() const override {
    return FView && FRow < FView->FilteredRowCount() &&
           FColumn < static_cast<int>(FView->ShownColumns().size());
  }
  QObject *object() const override { return nullptr; }
  QWindow *window() const override { return FView ? FView->window()->windowHandle() : nullptr; }
  QAccessibleInterface *childAt(int, int) const override { return nullptr; }
  QAccessibleInterface *parent() const override { return table(); }
  QAccessibleInterface *child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface *) const override { return -1; }

  QString text(QAccessible::Text AText) const override {
    if (!isValid() || (AText != QAccessible::Name && AText != QAccessible::Value))
      return {};
    // Two steps lead to the owner's index: with display columns 0 and 2 visible, position 1 is
    // display column 2, and ColumnOrder[2] is the column index.
    const int Index = FView->ColumnOrder()[DisplayColumn()];
    if (FRow < 0)
      return Q(FView->Columns()[Index].Caption);
    return Q(FView->ShownText(Index, FView->RowOrder()[FRow]));
  }
  void setText(QAccessible::Text, const QString &) override {}

  QRect rect() const override {
    if (!isValid())
      return {};
    // CellRect takes row -1 for the header cell, so FRow passes unchanged. Its result is in view
    // coordinates, while Qt expects screen coordinates here.
    const QRect Cell = FView->CellRect(DisplayColumn(), FRow);
    return QRect(FView->viewport()->mapToGlobal(Cell.topLeft()), Cell.size());
  }
  QAccessible::Role role() const override {
    return FRow < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
  }
  QAccessible::State state() const override {
    QAccessible::State Result;
    if (!isValid()) {
      Result.invalid = true;
      return Result;
    }
    if (FRow < 0)
      return Result;
    Result.selectable = true;
    Result.focusable = true;
    Result.selected = isSelected();
    // The grid keeps its current row as a data row, so the display row goes through RowOrder
    // before the comparison.
    Result.focused = FView->hasFocus() && FView->RowOrder()[FRow] == FView->ActualRow();
    return Result;
  }
  void *interface_cast(QAccessible::InterfaceType AType) override {
    // The cast matters: the table-cell base lies at another address within the object, and a void
    // pointer can no longer be adjusted by the caller.
    return AType == QAccessible::TableCellInterface
               ? static_cast<QAccessibleTableCellInterface *>(this)
               : nullptr;
  }

  bool isSelected() const override {
    // The order of the tests guards the indexing: a stale row or a header's -1 never reaches
    // RowOrder. SelectedRows is indexed by data row.
    return isValid() && FRow >= 0 && FView->SelectedRows()[FView->RowOrder()[FRow]];
  }
  QList<QAccessibleInterface *> columnHeaderCells() const override;
  QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return FColumn; }
  int rowIndex() const override { return FRow; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface *table() const override {
    return FView ? QAccessible::queryAccessibleInterface(FView.data()) : nullptr;
  }

private:
  // Needs a live view and a column in range, so callers check isValid first.
  int DisplayColumn() const { return FView->ShownColumns()[FColumn]; }

  // Becomes null when the grid is destroyed, which turns a remaining cell invalid instead of
  // leaving it a dangling pointer.
  QPointer<TDView> FView;
  int FRow;
  int FColumn;
};

// The grid itself: children are the column headers, then the cells row by
// row, as Qt's own item views give them.
class TDViewAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
  explicit TDViewAccessible(TDView *AView) : QAccessibleWidget(AView, QAccessible::Table) {}
  // Registered cells belong to Qt's cache, not to this object, so they must be deleted through it
  // here.
  ~TDViewAccessible() override { DropChildren(); }

  int childCount() const override {
    const int Columns = columnCount();
    // The extra row is the headers: 10 rows of 3 columns give 33 children.
    return Columns > 0 ? (rowCount() + 1) * Columns : 0;
  }
  QAccessibleInterface *child(int AIndex) const override {
    const int Columns = columnCount();
    // Also protects the division below: without columns childCount is 0 and every index is
    // refused.
    if (AIndex < 0 || AIndex >= childCount())
      return nullptr;
    if (const auto Found = FChildIds.constFind(AIndex); Found != FChildIds.constEnd())
      return QAccessible::accessibleInterface(*Found);
    // With 3 columns, index 7 gives row 7 / 3 - 1 = 1 and column 7 % 3 = 1; indexes 0 to 2 give
    // row -1, the headers.
    auto *Cell = new TDViewCellAccessible(View(), AIndex / Columns - 1, AIndex % Columns);
    FChildIds.insert(AIndex, QAccessible::registerAccessibleInterface(Cell));
    return Cell;
  }
  int indexOfChild(const QAccessibleInterface *AChild) const override {
    const QAccessible::Id Id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(AChild));
    // A reverse search through the cells made so far; an interface that child did not make gives
    // -1.
    return FChildIds.key(Id, -1);
  }
  QAccessibleInterface *childAt(int AX, int AY) const override {
    const THitTest Hit = View()->HitTest(View()->viewport()->mapFromGlobal(QPoint(AX, AY)));
    const int Column = ShownPosition(Hit.Column);
    if (Column < 0)
      return nullptr;
    if (Hit.Action == TViewAction::vaRow)
      return cellAt(Hit.Row, Column);
    // A header's child index equals its column position, and the resize border counts as part of
    // the header.
    if (Hit.Action == TViewAction::vaColumnClick || Hit.Action == TViewAction::vaColumnResize)
      return child(Column);
    return nullptr;
  }
  QAccessibleInterface *focusChild() const override {
    const int Row = View()->DisplayRowOf(View()->ActualRow());
    if (!View()->hasFocus() || Row < 0 || columnCount() == 0)
      return nullptr;
    // After a keyboard move the current column is -1, and a hidden column has no position either;
    // both fall back to the first shown column.
    return cellAt(Row, std::max(0, ShownPosition(View()->ActualColumn())));
  }
  void *interface_cast(QAccessible::InterfaceType AType) override {
    if (AType == QAccessible::TableInterface)
      return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(AType);
  }

  QAccessibleInterface *caption() const override { return nullptr; }
  QAccessibleInterface *summary() const override { return nullptr; }
  QAccessibleInterface *cellAt(int ARow, int AColumn) const override {
    if (ARow < 0 || ARow >= rowCount() || AColumn < 0 || AColumn >= columnCount())
      return nullptr;
    // The inverse of the split in child: with 3 columns, row 1 and column 1 give index 7.
    return child((ARow + 1) * columnCount() + AColumn);
  }
  int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
  QList<QAccessibleInterface *> selectedCells() const override {
    QList<QAccessibleInterface *> Result;
    for (const int Row : selectedRows())
      for (int Column = 0; Column < columnCount(); ++Column)
        Result.append(cellAt(Row, Column));
    return Result;
  }
  QString columnDescription(int AColumn) const override {
    const QAccessibleInterface *Header = child(AColumn);
    // The column test is needed because child accepts larger indexes: with 3 columns, index 3 is
    // the first data cell, not a header.
    return Header != nullptr && AColumn < columnCount() ? Header->text(QAccessible::Name)
                                                        : QString();
  }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  int columnCount() const override { return static_cast<int>(View()->ShownColumns().size()); }
  int rowCount() const override { return View()->FilteredRowCount(); }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override {
    QList<int> Result;
    // Walks shown rows only and returns display rows, so a selected data row that is filtered out
    // is not counted.
    for (int Row = 0; Row < rowCount(); ++Row)
      if (isRowSelected(Row))
        Result.append(Row);
    return Result;
  }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int ARow) const override {
    return ARow >= 0 && ARow < rowCount() && View()->SelectedRows()[View()->RowOrder()[ARow]];
  }
  bool selectRow(int ARow) override { return SetRowSelected(ARow, true); }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int ARow) override { return SetRowSelected(ARow, false); }
  bool unselectColumn(int) override { return false; }
  // The event's details don't matter, since any change may move cells: going from 3 to 4 columns
  // turns index 7 from row 1, column 1 into row 0, column 3.
  void modelChange(QAccessibleTableModelChangeEvent *) override { DropChildren(); }

private:
  TDView *View() const { return static_cast<TDView *>(widget()); }

  // The place among the shown columns of a display column; -1 for none.
  int ShownPosition(int ADisplayColumn) const {
    const std::vector<int> Shown = View()->ShownColumns();
    const auto Found = std::find(Shown.begin(), Shown.end(), ADisplayColumn);
    return Found == Shown.end() ? -1 : static_cast<int>(Found - Shown.begin());
  }

  bool SetRowSelected(int ARow, bool ASelected) {
    if (ARow < 0 || ARow >= rowCount())
      return false;
    View()->SetRowSelected(ARow, ASelected);
    return true;
  }

  void DropChildren() {
    // Deletes the cell objects, so pointers handed out earlier are dead afterwards. The ids must
    // be cleared too, or child would look up deleted cells.
    for (const QAccessible::Id Id : std::as_const(FChildIds))
      QAccessible::deleteAccessibleInterface(Id);
    FChildIds.clear();
  }

  // Mutable because child is const yet records each cell it makes.
  mutable QHash<int, QAccessible::Id> FChildIds;
};

QList<QAccessibleInterface *> TDViewCellAccessible::columnHeaderCells() const {
  QAccessibleInterface *Table = table();
  if (FRow < 0 || Table == nullptr)
    return {};
  return {Table->child(FColumn)};
}

// Qt offers the class name of the object and then those of its base classes, so a class derived
// from TDView is served too. Null lets other factories answer.
QAccessibleInterface *DViewFactory(const QString &AClassName, QObject *AObject) {
  if (AClassName == QLatin1String(TDView::staticMetaObject.className()))
    if (auto *View = qobject_cast<TDView *>(AObject))
      return new TDViewAccessible(View);
  return nullptr;
}

} // namespace

void InstallDViewAccessible() {
  // A local static is initialised once, so repeated calls install one factory. Call this before a
  // grid is first queried, because Qt caches the interface it finds for an object.
  static const bool Installed = [] {
    QAccessible::installFactory(DViewFactory);
    return true;
  }();
  (void)Installed;
}

} // namespace rw
