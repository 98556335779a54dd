// SPDX-License-Identifier: GPL-3.0-or-later
// The grid as a screen reader sees it, through Qt's accessibility API.
#include "shell/widgets/uDView.h"
#include "shell/widgets/uDViewAccessible.h"
#include "uShellTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rw {
namespace {

using test::TestApplication;

// The events the grid sends while it is installed, as type and child.
std::vector<std::pair<QAccessible::Event, int>> *GEvents = nullptr;

void RecordEvent(QAccessibleEvent *AEvent) {
  if (GEvents != nullptr)
    GEvents->emplace_back(AEvent->type(), AEvent->child());
}

class DViewAccessibleTest : public ::testing::Test {
protected:
  void SetUp() override {
    TestApplication();
    InstallDViewAccessible();
    QAccessible::setActive(true);
    FOldHandler = QAccessible::installUpdateHandler(RecordEvent);
    GEvents = &Events;
    Grid = std::make_unique<TDView>();
    Grid->resize(420, 300);
    Grid->SetOnGetData([this](TDView *, std::string &AData, int ACol, int ARow, const QRect &) {
      AData = Cells.at(ARow).at(ACol);
    });
    // The middle column is empty in every row, so the grid hides it.
    Cells = {{"Fruit", "", "UCI"}, {"Crafty", "", "XBoard"}, {"Arasan", "", "UCI"}};
    for (const char *Caption : {"Name", "Author", "Protocol"})
      Grid->AddColumn(Caption, 80);
    Grid->SetRowCount(3);
    Grid->DataChanged();
    Grid->show();
  }

  void TearDown() override {
    Grid.reset();
    GEvents = nullptr;
    QAccessible::installUpdateHandler(FOldHandler);
  }

  QAccessibleInterface *Interface() const {
    return QAccessible::queryAccessibleInterface(Grid.get());
  }
  QAccessibleTableInterface *Table() const { return Interface()->tableInterface(); }
  QString CellText(int ARow, int AColumn) const {
    QAccessibleInterface *Cell = Table()->cellAt(ARow, AColumn);
    return Cell != nullptr ? Cell->text(QAccessible::Name) : QStringLiteral("<none>");
  }

  std::vector<std::vector<std::string>> Cells;
  std::vector<std::pair<QAccessible::Event, int>> Events;
  std::unique_ptr<TDView> Grid;

private:
  QAccessible::UpdateHandler FOldHandler = nullptr;
};

TEST_F(DViewAccessibleTest, ATableOfTheShownRowsAndColumns) {
  QAccessibleInterface *View = Interface();
  ASSERT_NE(View, nullptr);
  EXPECT_EQ(View->role(), QAccessible::Table);
  QAccessibleTableInterface *Table = View->tableInterface();
  ASSERT_NE(Table, nullptr);
  EXPECT_EQ(Table->rowCount(), 3);
  EXPECT_EQ(Table->columnCount(), 2);
  EXPECT_EQ(Table->columnDescription(0), "Name");
  EXPECT_EQ(Table->columnDescription(1), "Protocol");
  // Headers first, then the cells row by row.
  ASSERT_EQ(View->childCount(), 8);
  EXPECT_EQ(View->child(1)->role(), QAccessible::ColumnHeader);
  EXPECT_EQ(View->child(1)->text(QAccessible::Name), "Protocol");
  QAccessibleInterface *Cell = View->child(5);
  EXPECT_EQ(Cell->role(), QAccessible::Cell);
  EXPECT_EQ(Cell->text(QAccessible::Name), "XBoard");
  EXPECT_EQ(Cell->parent(), View);
  EXPECT_EQ(View->indexOfChild(Cell), 5);
  QAccessibleTableCellInterface *Place = Cell->tableCellInterface();
  ASSERT_NE(Place, nullptr);
  EXPECT_EQ(Place->rowIndex(), 1);
  EXPECT_EQ(Place->columnIndex(), 1);
  ASSERT_EQ(Place->columnHeaderCells().size(), 1);
  EXPECT_EQ(Place->columnHeaderCells()[0]->text(QAccessible::Name), "Protocol");
  EXPECT_EQ(Table->cellAt(3, 0), nullptr);
  EXPECT_EQ(Table->cellAt(0, 2), nullptr);
  // A point on a cell finds it.
  const QRect Rect = View->child(2)->rect();
  EXPECT_EQ(View->childAt(Rect.center().x(), Rect.center().y()), View->child(2));

  // Sorting and filtering change what the rows are, and the table follows.
  Grid->SetSortBy({0}, {false});
  Grid->DataChanged();
  EXPECT_EQ(CellText(0, 0), "Arasan");
  EXPECT_EQ(CellText(2, 1), "UCI");
  Cells.push_back({"Glaurung", "Tord", "UCI"});
  Grid->SetRowCount(4);
  Grid->DataChanged();
  EXPECT_EQ(Table->rowCount(), 4);
  EXPECT_EQ(Table->columnCount(), 3);
  EXPECT_EQ(Table->columnDescription(1), "Author");
  EXPECT_EQ(CellText(3, 1), "Tord");
}

TEST_F(DViewAccessibleTest, SelectionIsReflectedBothWays) {
  QAccessibleTableInterface *Table = this->Table();
  EXPECT_TRUE(Table->selectedRows().isEmpty());
  Grid->SetSortBy({0}, {false});
  Grid->DataChanged();
  // Display row 1 is Crafty, data row 1.
  EXPECT_TRUE(Table->selectRow(1));
  EXPECT_TRUE(Table->selectRow(2));
  EXPECT_TRUE(Grid->SelectedRows()[1]);
  EXPECT_TRUE(Grid->SelectedRows()[0]);
  EXPECT_EQ(Table->selectedRows(), (QList<int>{1, 2}));
  EXPECT_EQ(Table->selectedCellCount(), 4);
  EXPECT_TRUE(Table->cellAt(1, 0)->tableCellInterface()->isSelected());
  EXPECT_TRUE(Table->cellAt(1, 0)->state().selected);
  EXPECT_TRUE(Table->unselectRow(1));
  EXPECT_EQ(Table->selectedRows(), (QList<int>{2}));
  EXPECT_FALSE(Table->selectRow(7));

  Grid->SelectAll();
  EXPECT_EQ(Table->selectedRowCount(), 3);
  EXPECT_TRUE(Table->isRowSelected(0));
  Grid->DeselectAll();
  EXPECT_EQ(Table->selectedRowCount(), 0);
}

TEST_F(DViewAccessibleTest, MovingTheCurrentRowTellsFocusAndSelection) {
  Grid->activateWindow();
  Grid->setFocus();
  ASSERT_TRUE(test::WaitUntil([this] { return Grid->hasFocus(); }));
  Interface(); // made before the keys, as a listening reader would have
  Events.clear();
  test::SendKey(Grid.get(), Qt::Key_Down);
  test::SendKey(Grid.get(), Qt::Key_Down);
  const int Row = Grid->DisplayRowOf(Grid->ActualRow());
  ASSERT_GE(Row, 0);
  // What a reader asks for on the focus event: the current row's cell.
  QAccessibleInterface *Current = Interface()->focusChild();
  ASSERT_NE(Current, nullptr);
  EXPECT_EQ(Current->text(QAccessible::Name), QString::fromStdString(Cells[Grid->ActualRow()][0]));
  EXPECT_TRUE(Current->state().focused);
  EXPECT_EQ(Interface()->indexOfChild(Current), (Row + 1) * 2);

  // Qt hands events only to a platform with assistive technology attached,
  // which the offscreen platform is not.
  if (!QAccessible::isActive())
    GTEST_SKIP() << "no assistive technology attached: the events are not delivered";
  const std::pair<QAccessible::Event, int> Focus{QAccessible::Focus, (Row + 1) * 2};
  EXPECT_NE(std::find(Events.begin(), Events.end(), Focus), Events.end());
  EXPECT_NE(
      std::find_if(Events.begin(), Events.end(),
                   [](const auto &AEvent) { return AEvent.first == QAccessible::SelectionWithin; }),
      Events.end());
}

} // namespace
} // namespace rw
