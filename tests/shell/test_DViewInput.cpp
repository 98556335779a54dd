// SPDX-License-Identifier: GPL-3.0-or-later
// The grid under the user's hands: real mouse, key and wheel events.
#include "shell/widgets/uDView.h"
#include "shell/widgets/uTextFilter.h"
#include "shell/widgets/ufFindDialog.h"
#include "uQtTestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <memory>
#include <set>

namespace rw {
namespace {

using test::Click;
using test::SendKey;
using test::TestApplication;

// Feeds synthesized mouse, key and wheel events to a shown TDView and reads the outcome back
// through the grid's own accessors. SetUp builds a new grid for each test, with a data callback
// that looks texts up in Cells and a click callback that writes LastClick. A test calls Fill
// first, since the points it aims at come from CellRect and need rows and columns to exist.
// Because those points are computed when asked for, they follow scrolling, zooming and resizing
// done earlier in the same test. Texts changed in Cells after Fill need a DataChanged before
// column visibility reflects them.
class DViewInputTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is constructed, so this precedes the
    // grid.
    TestApplication();
    Grid = std::make_unique<TDView>();
    Grid->resize(420, 300);
    // at() throws on a row or column outside Cells, so a grid that asks for a cell it should not
    // know fails the test instead of reading stray memory.
    Grid->SetOnGetData([this](TDView *, std::string &AData, int ACol, int ARow, const QRect &) {
      AData = Cells.at(ARow).at(ACol);
    });
    Grid->SetOnCellClick([this](TDView *, int ACol, int ARow, Qt::KeyboardModifiers) {
      LastClick = {ACol, ARow};
    });
    Grid->show();
  }

  // ARows rows of AColumns columns, "r<row>c<column>" unless given.
  void Fill(int ARows, int AColumns, int AWidth = 64) {
    // Cells is complete before the row count is raised below, because from then on the callback
    // may be asked for any of these rows.
    Cells.clear();
    for (int Row = 0; Row < ARows; ++Row) {
      Cells.emplace_back();
      for (int Col = 0; Col < AColumns; ++Col)
        Cells.back().push_back("r" + std::to_string(Row) + "c" + std::to_string(Col));
    }
    // Columns of an earlier Fill go first, so that AddColumn numbers the new ones from 0.
    Grid->SetColumnCount(0);
    for (int Col = 0; Col < AColumns; ++Col)
      Grid->AddColumn("Column " + std::to_string(Col), AWidth);
    Grid->SetRowCount(0);
    Grid->SetRowCount(ARows);
    Grid->DataChanged();
  }

  QWidget *View() const { return Grid->viewport(); }
  QPoint Cell(int ACol, int ARow) const { return Grid->CellRect(ACol, ARow).center(); }
  QPoint Header(int ACol) const { return Grid->CellRect(ACol, -1).center(); }
  // The x is one past QRect::right(), which is left + width - 1. A column from 0 with width 64 has
  // its border at 64, already the first pixel of the next column.
  QPoint Border(int ACol) const {
    QRect Rect = Grid->CellRect(ACol, -1);
    return QPoint(Rect.left() + Rect.width(), Rect.center().y());
  }

  // Tests the flags by data row index and returns a set, so expectations can be written without
  // regard to the order of selecting.
  std::set<int> Selected() const {
    std::set<int> Result;
    for (int Row = 0; Row < Grid->RowCount(); ++Row)
      if (Grid->SelectedRows()[Row])
        Result.insert(Row);
    return Result;
  }

  std::vector<std::vector<std::string>> Cells;
  // Starts at a pair the grid does not report in these tests: a click off the rows gives (-1, -1),
  // so (-2, -2) means the callback has not run.
  std::pair<int, int> LastClick{-2, -2};
  // Declared after Cells and so destroyed before it, which keeps the data callback from reading a
  // vector that is gone.
  std::unique_ptr<TDView> Grid;
};

TEST_F(DViewInputTest, HitTestFindsRowsHeadersAndBorders) {
  Fill(3, 3);
  // The border can be grabbed within 4 pixels at 96 dpi, scaled with the screen: at 144 dpi it is
  // 6.
  const int Tolerance = static_cast<int>(std::lround(4 * Grid->logicalDpiX() / 96.0));
  // Row -1 stands both for the header and for the space below the last row, so Action is what
  // tells them apart. One pixel beyond the tolerance the point already belongs to the next
  // column's header.
  struct TCase {
    QPoint Point;
    TViewAction Action;
    int Column, Row;
  } Cases[] = {
      {Header(1), TViewAction::vaColumnClick, 1, -1},
      {Border(0) - QPoint(Tolerance, 0), TViewAction::vaColumnResize, 0, -1},
      {Border(0) + QPoint(Tolerance, 0), TViewAction::vaColumnResize, 0, -1},
      {Border(0) + QPoint(Tolerance + 1, 0), TViewAction::vaColumnClick, 1, -1},
      {Border(2) - QPoint(1, 0), TViewAction::vaColumnResize, 2, -1},
      {Cell(2, 1), TViewAction::vaRow, 2, 1},
      {Cell(0, 2) + QPoint(0, 3 * Grid->RowHeight()), TViewAction::vaNone, 0, -1},
      {Border(2) + QPoint(20, 40), TViewAction::vaNone, -1, -1},
  };
  for (const TCase &Case : Cases) {
    THitTest Hit = Grid->HitTest(Case.Point);
    EXPECT_EQ(Hit.Action, Case.Action) << Case.Point.x() << "," << Case.Point.y();
    EXPECT_EQ(Hit.Column, Case.Column) << Case.Point.x() << "," << Case.Point.y();
    EXPECT_EQ(Hit.Row, Case.Row) << Case.Point.x() << "," << Case.Point.y();
  }

  test::MoveMouse(View(), Cell(1, 2));
  EXPECT_EQ(Grid->HotRow(), 2);
  EXPECT_EQ(Grid->HotColumn(), 1);
  test::MoveMouse(View(), Header(2));
  EXPECT_EQ(Grid->HotRow(), -1);
  EXPECT_EQ(Grid->HotColumn(), 2);
  // On a border no column is hot, although the point lies over a header; the cursor shape shows
  // the resize instead.
  test::MoveMouse(View(), Border(0));
  EXPECT_EQ(Grid->HotColumn(), -1);
  EXPECT_EQ(View()->cursor().shape(), Qt::SplitHCursor);
}

TEST_F(DViewInputTest, MouseSelectsRowsLikeAListDoes) {
  Fill(8, 2);
  Click(View(), Cell(1, 2));
  EXPECT_EQ(Selected(), (std::set<int>{2}));
  EXPECT_EQ(Grid->ActualRow(), 2);
  EXPECT_EQ(LastClick, std::make_pair(1, 2));
  // Shift selects from the row clicked before, 2, through 5; the Ctrl clicks after it toggle one
  // row each and leave the rest alone.
  Click(View(), Cell(0, 5), Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::set<int>{2, 3, 4, 5}));
  Click(View(), Cell(0, 3), Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(Selected(), (std::set<int>{2, 4, 5}));
  Click(View(), Cell(0, 7), Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(Selected(), (std::set<int>{2, 4, 5, 7}));
  // A right click on a selected row keeps the whole selection, while one on an unselected row, as
  // next, selects just that row.
  Click(View(), Cell(0, 4), Qt::RightButton);
  EXPECT_EQ(Selected(), (std::set<int>{2, 4, 5, 7}));
  Click(View(), Cell(0, 6), Qt::RightButton);
  EXPECT_EQ(Selected(), (std::set<int>{6}));
  EXPECT_EQ(Grid->ActualRow(), 6);
  // Row 7 is the last, so two rows further down is empty space: the selection is cleared and the
  // callback gets (-1, -1).
  Click(View(), Cell(0, 7) + QPoint(0, 2 * Grid->RowHeight()));
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(LastClick, std::make_pair(-1, -1));
}

TEST_F(DViewInputTest, KeysMoveTheCurrentRowThroughClickRow) {
  Fill(40, 2);
  // Whole rows that fit below the header, which takes one row height itself. With a height of 290
  // and rows of 20 it is 270 / 20 = 13.
  const int Page = (Grid->NowMaxHeight() - Grid->RowHeight()) / Grid->RowHeight();
  // Each step starts from the current row and selection the one before it left, so the order
  // matters. Plain moves select the new row alone, Shift extends the selection and Ctrl adds to
  // it; Ctrl+Space then takes the current row out again.
  struct TStep {
    int Key;
    Qt::KeyboardModifiers Modifiers;
    int Row;
    std::set<int> Selected;
  } Steps[] = {
      {Qt::Key_Down, Qt::NoModifier, 0, {0}}, // no current row: the first
      {Qt::Key_Down, Qt::NoModifier, 1, {1}},
      {Qt::Key_Down, Qt::ShiftModifier, 2, {1, 2}},
      {Qt::Key_Up, Qt::NoModifier, 1, {1}},
      {Qt::Key_End, Qt::NoModifier, 39, {39}},
      {Qt::Key_Down, Qt::NoModifier, 39, {39}},
      {Qt::Key_Home, Qt::NoModifier, 0, {0}},
      {Qt::Key_Up, Qt::NoModifier, 0, {0}},
      {Qt::Key_PageDown, Qt::NoModifier, Page, {Page}},
      {Qt::Key_PageDown, Qt::ShiftModifier, 2 * Page, {}},
      {Qt::Key_PageUp, Qt::NoModifier, Page, {Page}},
      {Qt::Key_Down, Qt::ControlModifier, Page + 1, {Page, Page + 1}},
      {Qt::Key_Space, Qt::ControlModifier, Page + 1, {Page}},
      {Qt::Key_Space, Qt::NoModifier, Page + 1, {Page + 1}},
  };
  for (const TStep &Step : Steps) {
    SCOPED_TRACE(QKeySequence(Step.Key | Step.Modifiers).toString().toStdString());
    SendKey(Grid.get(), Step.Key, Step.Modifiers);
    EXPECT_EQ(Grid->ActualRow(), Step.Row);
    // A move by key leaves no current column, which is also why typing after one does not search.
    EXPECT_EQ(Grid->ActualColumn(), -1);
    // The length of this range depends on Page, so the table leaves the set empty and it is built
    // here.
    if (Step.Key == Qt::Key_PageDown && (Step.Modifiers & Qt::ShiftModifier)) {
      std::set<int> Range;
      for (int Row = Page; Row <= 2 * Page; ++Row)
        Range.insert(Row);
      EXPECT_EQ(Selected(), Range);
    } else {
      EXPECT_EQ(Selected(), Step.Selected);
    }
  }
  // The current row stays in view, below the header.
  SendKey(Grid.get(), Qt::Key_End);
  EXPECT_LE(Grid->CellRect(0, 39).bottom(), Grid->NowMaxHeight());
  SendKey(Grid.get(), Qt::Key_Home);
  // The first row starts right under the header, which is one row high.
  EXPECT_EQ(Grid->CellRect(0, 0).top(), Grid->RowHeight());

  SendKey(Grid.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Grid->SelCount(), 40);
  EXPECT_EQ(LastClick, std::make_pair(-1, -1));
}

TEST_F(DViewInputTest, ScrollLockMakesTheMoveKeysScroll) {
  Fill(40, 2);
  SendKey(Grid.get(), Qt::Key_Down);
  SendKey(Grid.get(), Qt::Key_ScrollLock);
  ASSERT_TRUE(TDView::ScrollLockActive());
  // With the lock on, the keys change the offset alone; row 0 stays current from the Down sent
  // before it.
  SendKey(Grid.get(), Qt::Key_Down);
  EXPECT_EQ(Grid->ActualRow(), 0);
  EXPECT_EQ(Grid->OffsetY(), Grid->RowHeight());
  SendKey(Grid.get(), Qt::Key_PageDown);
  EXPECT_EQ(Grid->OffsetY(), Grid->RowHeight() + Grid->verticalScrollBar()->pageStep());
  SendKey(Grid.get(), Qt::Key_End);
  EXPECT_EQ(Grid->OffsetY(), Grid->verticalScrollBar()->maximum());
  SendKey(Grid.get(), Qt::Key_Home);
  EXPECT_EQ(Grid->OffsetY(), 0);
  EXPECT_EQ(Grid->ActualRow(), 0);
  // The lock is asked of the class and not of a grid, so it is switched off again here; left on,
  // it could turn the move keys of later tests into scrolling.
  SendKey(Grid.get(), Qt::Key_ScrollLock);
  ASSERT_FALSE(TDView::ScrollLockActive());
  SendKey(Grid.get(), Qt::Key_Down);
  EXPECT_EQ(Grid->ActualRow(), 1);
}

TEST_F(DViewInputTest, EnterAndDoubleClickFireTheDoubleClickEvent) {
  Fill(3, 2);
  int DoubleClicks = 0;
  Grid->SetOnDblClick([&](TDView *) { ++DoubleClicks; });
  Click(View(), Cell(0, 1));
  SendKey(Grid.get(), Qt::Key_Return);
  EXPECT_EQ(DoubleClicks, 1);
  EXPECT_EQ(Grid->Where(), TViewAction::vaRow);
  // The whole double click raises the count by one and also makes its row current.
  test::DoubleClick(View(), Cell(1, 2));
  EXPECT_EQ(DoubleClicks, 2);
  EXPECT_EQ(Grid->ActualRow(), 2);
}

TEST_F(DViewInputTest, TypingJumpsToTheNextRowBeginningWithTheText) {
  Fill(6, 2);
  const char *Names[] = {"alpha", "echo", "beta", "Eagle", "delta", "emu"};
  for (int Row = 0; Row < 6; ++Row)
    Cells[Row][0] = Names[Row];
  Click(View(), Cell(0, 0));
  // The second "e" makes "ee", which matches nothing, so the search falls back to "e" and goes on
  // to Eagle in row 3, ignoring case; the fourth wraps round to row 1. Then "a" makes "ea" and
  // finds row 3, and "x" matches no row, so the current row stays.
  struct TStep {
    const char *Text;
    int Row;
  } Steps[] = {{"e", 1}, {"e", 3}, {"e", 5}, {"e", 1}, {"a", 3}, {"x", 3}};
  for (const TStep &Step : Steps) {
    SendKey(Grid.get(), Qt::Key_unknown, Qt::NoModifier, Step.Text);
    EXPECT_EQ(Grid->ActualRow(), Step.Row) << "after " << Step.Text;
  }
  // "eax" matched nothing: the search text fell back to its last character.
  EXPECT_EQ(Grid->SearchText(), "x");
  SendKey(Grid.get(), Qt::Key_Escape);
  EXPECT_EQ(Grid->SearchText(), "");
  // After a keyboard move typing searches nothing until a cell is clicked.
  SendKey(Grid.get(), Qt::Key_Down);
  SendKey(Grid.get(), Qt::Key_unknown, Qt::NoModifier, "a");
  // A search would have gone to "alpha" in row 0; the row is still the one Down reached from 3.
  EXPECT_EQ(Grid->ActualRow(), 4);
}

TEST_F(DViewInputTest, CtrlCCopiesSelectedRowsOfVisibleColumns) {
  Fill(4, 4);
  for (auto &Row : Cells)
    Row[2] = "";
  // Hiding the emptied column is worked out here, and the copy below leaves that column out.
  Grid->DataChanged();
  ASSERT_FALSE(Grid->Columns()[2].Visible);
  QClipboard *Clipboard = QGuiApplication::clipboard();
  // A known text shows that copying with nothing selected leaves the clipboard as it was.
  Clipboard->setText("before");
  SendKey(Grid.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Clipboard->text().toStdString(), "before");

  Click(View(), Cell(0, 3));
  Click(View(), Cell(0, 1), Qt::LeftButton, Qt::ControlModifier);
  SendKey(Grid.get(), Qt::Key_C, Qt::ControlModifier);
  // Rows come out in grid order, not in the order clicked, with tabs between cells and a CR LF
  // after each row, the last included.
  EXPECT_EQ(Clipboard->text().toStdString(), "r1c0\tr1c1\tr1c3\r\nr3c0\tr3c1\tr3c3\r\n");
}

TEST_F(DViewInputTest, HeaderClicksSetTheSortKeys) {
  Fill(5, 4);
  for (int Row = 0; Row < 5; ++Row) {
    Cells[Row][1] = std::to_string(Row % 2);
    Cells[Row][2] = std::to_string(10 - Row);
  }
  Grid->Columns()[0].Click = false;
  // A plain click makes the column the sole key, ascending, unless it was already the first key,
  // in which case its direction flips. That is why column 2 turns descending in the eighth step
  // but column 1, second key before the last step, stays ascending. Ctrl appends a new key or
  // flips an existing one in its place.
  struct TStep {
    int Column;
    Qt::KeyboardModifiers Modifiers;
    std::vector<int> Keys;
    std::vector<bool> Descending;
  } Steps[] = {
      {0, Qt::NoModifier, {}, {}}, // not sortable
      {1, Qt::NoModifier, {1}, {false}},
      {1, Qt::NoModifier, {1}, {true}},
      {2, Qt::NoModifier, {2}, {false}},
      {1, Qt::ControlModifier, {2, 1}, {false, false}},
      {3, Qt::ControlModifier, {2, 1, 3}, {false, false, false}},
      {1, Qt::ControlModifier, {2, 1, 3}, {false, true, false}},
      {2, Qt::NoModifier, {2}, {true}},
      {1, Qt::ControlModifier, {2, 1}, {true, false}},
      {1, Qt::NoModifier, {1}, {false}},
  };
  for (const TStep &Step : Steps) {
    Click(View(), Header(Step.Column), Qt::LeftButton, Step.Modifiers);
    EXPECT_EQ(Grid->SortByIndexes(), Step.Keys);
    EXPECT_EQ(Grid->SortByOrders(), Step.Descending);
  }
  // Column 1 ascending; rows equal in it keep their index order.
  EXPECT_EQ(std::vector<int>(Grid->RowOrder().begin(), Grid->RowOrder().begin() + 5),
            (std::vector<int>{0, 2, 4, 1, 3}));
}

TEST_F(DViewInputTest, DraggingAHeaderMovesTheColumn) {
  // Seven columns of 50 take 350 of the grid's 420 pixels, so both ends of the drag are in view.
  Fill(3, 7, 50);
  test::Drag(View(), Header(2), Header(5));
  EXPECT_EQ(Grid->ColumnOrder(), (std::vector<int>{0, 1, 3, 4, 5, 2, 6}));
  // The press and release of a drag must not count as a header click, which would have set a sort
  // key.
  EXPECT_TRUE(Grid->SortByIndexes().empty());
}

TEST_F(DViewInputTest, DraggingABorderResizesAndEscRestores) {
  Fill(3, 3);
  test::Drag(View(), Border(1), Border(1) + QPoint(30, 0));
  EXPECT_EQ(Grid->Columns()[1].Width, 94);
  EXPECT_TRUE(Grid->SortByIndexes().empty());
  test::Drag(View(), Border(1), Border(1) - QPoint(200, 0));
  // 94 - 200 would be negative; the width stops at 3, so the column can still be grabbed.
  EXPECT_EQ(Grid->Columns()[1].Width, 3);

  Grid->Columns()[1].Width = 64;
  Grid->DataChanged();
  test::SendMouse(View(), QEvent::MouseButtonPress, Border(1));
  test::SendMouse(View(), QEvent::MouseMove, Border(1) + QPoint(40, 0));
  EXPECT_EQ(Grid->Columns()[1].Width, 104);
  EXPECT_EQ(Grid->Columns()[1].RealWidth, 104);
  QKeyEvent Override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
  // Qt events start out accepted, so without this the check below would pass even if the grid did
  // nothing.
  Override.ignore();
  QApplication::sendEvent(Grid.get(), &Override);
  EXPECT_TRUE(Override.isAccepted()); // claimed from the dialog around
  SendKey(Grid.get(), Qt::Key_Escape);
  EXPECT_EQ(Grid->Columns()[1].Width, 64);
  EXPECT_EQ(Grid->Columns()[1].RealWidth, 64);
  // The button is still down for the grid, yet after Esc neither this move nor the release may
  // resize the column again.
  test::SendMouse(View(), QEvent::MouseMove, Border(1) + QPoint(60, 0));
  test::SendMouse(View(), QEvent::MouseButtonRelease, Border(1) + QPoint(60, 0));
  EXPECT_EQ(Grid->Columns()[1].Width, 64);
}

TEST_F(DViewInputTest, DoubleClickOnABorderFitsTheWidestText) {
  Fill(3, 3);
  Cells[1][1] = "a cell text much wider than sixty-four pixels";
  // No DataChanged followed the edit of Cells, so the new text is measured by painting; grab()
  // paints at once, without waiting for the event loop.
  Grid->viewport()->grab();
  int Widest = Grid->Columns()[1].MaxWidth;
  ASSERT_GT(Widest, 64);
  test::DoubleClick(View(), Border(1));
  EXPECT_EQ(Grid->Columns()[1].Width, Widest);
  EXPECT_EQ(Grid->Columns()[0].Width, 64);
}

TEST_F(DViewInputTest, CtrlWheelZoomsByQuarterOctavesAroundTheCentre) {
  Fill(60, 3);
  const int Row = Grid->RowHeight();
  // One notch multiplies the zoom by the fourth root of 2, so two give about 1.414 and a width of
  // 64 becomes 90.5, rounded to 91.
  test::Wheel(View(), Cell(0, 2), 1, Qt::ControlModifier);
  test::Wheel(View(), Cell(0, 2), 1, Qt::ControlModifier);
  EXPECT_NEAR(Grid->Zoom(), std::sqrt(2.0), 1e-12);
  EXPECT_EQ(Grid->Columns()[0].RealWidth, 91);
  EXPECT_NEAR(Grid->RowHeight() - 5, (Row - 5) * std::sqrt(2.0), 3.0);
  EXPECT_EQ(Grid->UserArea().height(), 61 * Grid->RowHeight());

  // Starts well away from the top, where the offset could not go below 0 and the centre would have
  // to shift.
  Grid->ScrollTo(0, 20 * Grid->RowHeight());
  // Dividing by the zoom gives the centre in unzoomed units, comparable before and after; the 2
  // allowed below absorbs rounding to whole pixels and rows.
  double Centre = (Grid->OffsetY() + Grid->NowMaxHeight() / 2.0) / Grid->Zoom();
  test::Wheel(View(), Cell(0, 2), -1, Qt::ControlModifier);
  test::Wheel(View(), Cell(0, 2), -1, Qt::ControlModifier);
  EXPECT_NEAR(Grid->Zoom(), 1.0, 1e-12);
  EXPECT_EQ(Grid->RowHeight(), Row);
  EXPECT_NEAR((Grid->OffsetY() + Grid->NowMaxHeight() / 2.0) / Grid->Zoom(), Centre, 2.0);

  // Without Ctrl the wheel scrolls by rows.
  Grid->ScrollTo(0, 0);
  test::Wheel(View(), Cell(0, 2), -1);
  EXPECT_EQ(Grid->OffsetY(), QApplication::wheelScrollLines() * Row);
}

TEST_F(DViewInputTest, CtrlFOpensTheFindDialogThatFiltersTheRows) {
  Fill(12, 2);
  // Queued before the key is sent, because the modal dialog holds up SendKey until it closes. The
  // timer fires in the dialog's own event loop, fills in the pattern and accepts.
  QTimer::singleShot(0, Grid.get(), [this] {
    auto *Dialog = Grid->findChild<TfFindDialog *>();
    ASSERT_NE(Dialog, nullptr);
    EXPECT_TRUE(Dialog->isModal());
    Dialog->PatternEdit()->setText("r1");
    Dialog->accept();
  });
  SendKey(Grid.get(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(Grid->HasTextFilter());
  EXPECT_EQ(Grid->TextFilter().Pattern(), "r1");
  EXPECT_EQ(Grid->FilteredRowCount(), 3); // r1, r10, r11
  // The scrollable height follows the filter: three matching rows and the header.
  EXPECT_EQ(Grid->UserArea().height(), 4 * Grid->RowHeight());
}

} // namespace
} // namespace rw
