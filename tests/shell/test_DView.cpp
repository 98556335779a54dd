// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's data side: sorting, filtering, hiding empty columns, cell
// texts, row counts, settings and painting.
#include "services/uNaturalCompare.h"
#include "shell/widgets/uCellText.h"
#include "shell/widgets/uDView.h"
#include "shell/widgets/uTextFilter.h"
#include "uQtTestSupport.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QImage>
#include <QLocale>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>

namespace rw {
namespace {

using test::TestApplication;

// The owner of a grid: a table of texts, [row][column], and a count of the
// grid's questions.
struct TTextTable {
  std::vector<std::vector<std::string>> Cells;
  // Raised once per cell the grid asks for; the painting test resets it and uses it to measure how
  // much is drawn.
  int Calls = 0;

  // The callback keeps a pointer to this table and reads Cells anew at each question. A test can
  // thus edit Cells in place and call DataChanged, but the table must stay where it is while the
  // grid asks.
  void Attach(TDView &AView) {
    AView.SetOnGetData([this](TDView *, std::string &AData, int ACol, int ARow, const QRect &) {
      ++Calls;
      // at() throws for a row or column outside the table, so a grid that asks beyond its counts
      // is noticed.
      AData = Cells.at(ARow).at(ACol);
    });
    AView.SetColumnCount(Cells.empty() ? 0 : static_cast<int>(Cells[0].size()));
    AView.SetRowCount(static_cast<int>(Cells.size()));
  }
};

class DViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Qt needs an application object before the first widget is made.
    TestApplication();
    // Fixed, so that number and date texts do not depend on the machine that runs the tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Grid = std::make_unique<TDView>();
    Grid->resize(480, 320);
    Grid->show();
  }

  // The texts of a column in display order.
  std::vector<std::string> Shown(const TTextTable &ATable, int ACol) const {
    std::vector<std::string> Result;
    for (int Pos = 0; Pos < Grid->FilteredRowCount(); ++Pos)
      Result.push_back(ATable.Cells[Grid->RowOrder()[Pos]][ACol]);
    return Result;
  }

  // RowOrder can hold more rows than are shown; the first FilteredRowCount entries are the visible
  // ones, in display order.
  std::vector<int> ShownRows() const {
    return std::vector<int>(Grid->RowOrder().begin(),
                            Grid->RowOrder().begin() + Grid->FilteredRowCount());
  }

  std::unique_ptr<TDView> Grid;
};

// Several keys, each in its own direction, with and without a filter: the
// rows must come out ordered by the key tuple as a person would sort them.
TEST_F(DViewTest, SortsByEveryKeyInItsOwnDirection) {
  TTextTable Table;
  const char *Names[] = {"beta", "Alpha", "gamma"};
  // The second column takes the values 9, 144, 99 and 54 in turn: for I = 1, 7 % 4 is 3 and 9 + 3
  // * 45 is 144. Plain text order would put "144" before "9", natural order must not. Each pair of
  // name and number occurs three times, so there are ties, and the last column tells the rows
  // apart.
  for (int I = 0; I < 36; ++I)
    Table.Cells.push_back({Names[I % 3], std::to_string(9 + (I * 7) % 4 * 45),
                           std::to_string(I % 2), "r" + std::to_string(I)});
  Table.Attach(*Grid);

  struct TCase {
    std::vector<int> Keys;
    std::vector<bool> Descending;
    std::string Filter;
  } Cases[] = {
      {{0, 1}, {false, false}, ""},         {{0, 1}, {true, false}, ""},
      {{0, 1}, {false, true}, ""},          {{0, 1}, {true, true}, ""},
      {{1, 0, 2}, {true, false, true}, ""}, {{2, 1, 0}, {false, true, true}, ""},
      {{0, 1}, {true, false}, "r1"},        {{1, 2}, {false, true}, "r2"},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(::testing::PrintToString(Case.Keys) + " filter '" + Case.Filter + "'");
    Grid->TextFilter().SetPattern(Case.Filter);
    Grid->SetSortBy(Case.Keys, Case.Descending);
    Grid->DataChanged();

    std::vector<int> Expected;
    // Only the last column is tried, which is enough: no name or number contains "r1" or "r2".
    // "r1" leaves r1 and r10 to r19, eleven rows.
    for (int Row = 0; Row < static_cast<int>(Table.Cells.size()); ++Row)
      if (Case.Filter.empty() || Grid->TextFilter().Accept(Table.Cells[Row][3]))
        Expected.push_back(Row);
    std::vector<int> Actual = ShownRows();
    ASSERT_EQ(Actual.size(), Expected.size());
    // Checks that the right rows are shown, whatever their order. The order is checked separately,
    // because rows with equal keys have no fixed sequence.
    EXPECT_TRUE(std::is_permutation(Actual.begin(), Actual.end(), Expected.begin()));
    // A strict "comes before" for display order: the first key that differs decides, turned round
    // if that key is descending. Full ties give false, as is_sorted requires, so tied rows pass in
    // either order.
    auto Compare = [&](int A, int B) {
      for (size_t K = 0; K < Case.Keys.size(); ++K) {
        int C = NaturalCompare(Table.Cells[A][Case.Keys[K]], Table.Cells[B][Case.Keys[K]]);
        if (C != 0)
          return Case.Descending[K] ? C > 0 : C < 0;
      }
      return false;
    };
    EXPECT_TRUE(std::is_sorted(Actual.begin(), Actual.end(), Compare));
  }
}

TEST(TextFilter, AcceptsAsTheModesSay) {
  // Several words in a pattern must fit neighbouring words of the text. "sto 16" fits Stockfish
  // and 16.1, but "sto x6" would have to skip 16.1 and is refused. Case and accents are separate
  // switches: with accents respected, "resume" misses "Résumé", yet "RÉSUMÉ" still finds "résumé".
  struct TCase {
    const char *Pattern;
    bool IgnoreCase, IgnoreDiacritics, Intelligent;
    const char *Text;
    bool Accepted;
  } Cases[] = {
      {"s", true, true, true, "Stockfish 16", true},
      {"f", true, true, true, "Stockfish 16", false}, // one character: the beginning only
      {"fish", true, true, true, "Stockfish 16", true},
      {"sto 16", true, true, true, "Stockfish 16.1 x64", true},
      {"16 x6", true, true, true, "Stockfish 16.1 x64", true},
      {"sto x6", true, true, true, "Stockfish 16.1 x64", false},
      {"resume", true, true, true, "Résumé engine", true},
      {"resume", true, false, true, "Résumé engine", false},
      {"RÉSUMÉ", true, false, true, "résumé", true},
      {"Fish", false, true, true, "Stockfish", false},
      {"fish", true, true, false, "Stockfish", false}, // plain mode: the beginning only
      {"stock", true, true, false, "Stockfish", true},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Pattern) + " / " + Case.Text);
    // A new filter for each case, so that no mode carries over from the one before.
    TTextFilter Filter;
    Filter.SetIgnoreCase(Case.IgnoreCase);
    Filter.SetIgnoreDiacritics(Case.IgnoreDiacritics);
    Filter.SetIntelligent(Case.Intelligent);
    Filter.SetPattern(Case.Pattern);
    EXPECT_EQ(Filter.Accept(Case.Text), Case.Accepted);
  }
}

TEST_F(DViewTest, FilterShowsRowsWithAnyMatchingColumnInIndexOrder) {
  TTextFilter *Filter = &Grid->TextFilter();
  TTextTable Table{{{"Stockfish", "x"}, {"Komodo", "Ströck"}, {"Fairy-Max", "y"}, {"a", "b"}}};
  Table.Attach(*Grid);
  Grid->Columns()[1].Visible = false; // hidden columns count too
  // No DataChanged follows: changing the pattern must refilter the grid by itself. "stro" finds
  // "Ströck", with the accent ignored, in the column that was just hidden.
  Filter->SetPattern("stro");
  EXPECT_EQ(ShownRows(), (std::vector<int>{1}));
  Filter->SetPattern("st");
  EXPECT_EQ(ShownRows(), (std::vector<int>{0, 1}));
  // An empty pattern accepts every row, those without a match before included.
  Filter->SetPattern("");
  EXPECT_EQ(Grid->FilteredRowCount(), 4);
}

TEST_F(DViewTest, HidesColumnsEmptyInEveryRowAndShowsAllWithoutRows) {
  // Column 1 is empty in both rows, column 2 in just one, and a single text is enough to keep a
  // column.
  TTextTable Table{{{"a", "", "x"}, {"b", "", ""}}};
  Table.Attach(*Grid);
  Grid->DataChanged();
  EXPECT_FALSE(Grid->Columns()[1].Visible);
  EXPECT_TRUE(Grid->Columns()[2].Visible);
  // Two of the three columns are left, of equal width; a hidden one must take no space.
  EXPECT_EQ(Grid->UserArea().width(), Grid->Columns()[0].RealWidth * 2);

  // A text in one row brings the column back at the next DataChanged.
  Table.Cells[1][1] = "now";
  Grid->DataChanged();
  EXPECT_TRUE(Grid->Columns()[1].Visible);

  // Hides the column once more, so that its return below can only come from having no rows. With
  // nothing to judge by, no column counts as empty.
  Table.Cells[1][1] = "";
  Grid->DataChanged();
  Grid->SetRowCount(0);
  Grid->DataChanged();
  for (const TColumn &Column : Grid->Columns())
    EXPECT_TRUE(Column.Visible);
}

TEST(CellValue, TextGroupsIntegersButNotUnsigned64BitValues) {
  TestApplication();
  QLocale English(QLocale::English, QLocale::UnitedStates);
  QLocale German(QLocale::German, QLocale::Germany);
  // Signed integers are grouped by the locale, while an unsigned 64-bit value stays plain: the
  // same 9,000,000,000 appears both ways. The uint8_t must come out as the number 200, not as a
  // character. A double gets the locale's decimal mark but no grouping.
  struct TCase {
    TCellValue Value;
    // A reference to one of the two locales above, which live as long as the table.
    const QLocale &Locale;
    std::string Text;
  } Cases[] = {
      {int32_t{1234567}, English, "1,234,567"},
      {int32_t{1234567}, German, "1.234.567"},
      {uint8_t{200}, English, "200"},
      {int64_t{9'000'000'000}, English, "9,000,000,000"},
      {uint64_t{9'000'000'000}, English, "9000000000"},
      {1234.5, English, "1234.5"},
      {1234.5, German, "1234,5"},
      {true, English, "True"},
      {TCellValue(), English, ""},
      {"text", English, "text"},
  };
  for (const TCase &Case : Cases)
    EXPECT_EQ(CellValueText(Case.Value, Case.Locale), Case.Text);
  // A date alone, and with its time of day.
  std::string Date = CellValueText(TCellValue::DateTime(45292.0), English);
  // The value counts days, with the time of day as its fraction: 45292 is 2024-01-01, and 45292.5
  // is noon of that day.
  EXPECT_EQ(Date, QLocale(English).toString(QDate(2024, 1, 1), QLocale::ShortFormat).toStdString());
  std::string DateTime = CellValueText(TCellValue::DateTime(45292.5), English);
  // rfind from position 0 tests for a prefix, so more text may follow the time.
  EXPECT_EQ(DateTime.rfind(Date + " 12:00:00", 0), 0u) << DateTime;
}

TEST_F(DViewTest, RowCountChangesKeepTheCurrentRowValidAndNewRowsUnselected) {
  TTextTable Table;
  for (int I = 0; I < 8; ++I)
    Table.Cells.push_back({std::to_string(I)});
  Table.Attach(*Grid);
  Grid->SelectAll();
  // Row 6 disappears when the count drops to 3, so there is no current row any more and ActualRow
  // becomes -1, not the nearest row left.
  Grid->SetActualRow(6);
  Grid->SetRowCount(3);
  EXPECT_EQ(Grid->ActualRow(), -1);
  EXPECT_EQ(Grid->SelCount(), 3);
  // Rows 3 to 7 come back unselected although they were selected before the cut; their old marks
  // must not return with them.
  Grid->SetRowCount(8);
  EXPECT_EQ(Grid->SelCount(), 3);
  EXPECT_FALSE(Grid->SelectedRows()[6]);
  EXPECT_EQ(ShownRows(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_GE(Grid->RowOrder().size(), 8u);
}

TEST_F(DViewTest, IdealHeightShowsEveryRow) {
  TTextTable Table;
  for (int I = 0; I < 7; ++I)
    Table.Cells.push_back({"x"});
  Table.Attach(*Grid);
  // Seven rows need eight row heights, one more than there are rows, plus the scroll bar and 2
  // pixels.
  EXPECT_EQ(Grid->IdealHeight(), 8 * Grid->RowHeight() + Grid->HorzScrollBarHeight() + 2);
  // Without a real row height the equation above could hold and say nothing.
  EXPECT_GT(Grid->RowHeight(), 5);
}

// --- Settings --------------------------------------------------------------

class DViewSettingsTest : public DViewTest {
protected:
  void SetUp() override {
    DViewTest::SetUp();
    Form = std::make_unique<QWidget>();
    Form->setObjectName("fMain");
    // The assignment also deletes the grid that the base SetUp made.
    Grid = std::make_unique<TDView>(Form.get());
    Grid->setObjectName("DView1");
    // Widths 40 to 44, all different, so a value that ends up in the wrong column is noticed.
    for (int I = 0; I < 5; ++I)
      Grid->AddColumn("C" + std::to_string(I), 40 + I);
  }
  void TearDown() override {
    // The grid goes first. The form is its Qt parent and would delete it, and the unique_ptr would
    // then delete it again.
    Grid.reset();
    Form.reset();
  }
  std::unique_ptr<QWidget> Form;
};

// The owner keeps the layout: what it takes from one grid, another of the
// same columns shows alike.
TEST_F(DViewSettingsTest, StateCarriesTheLayoutFromOneGridToAnother) {
  Grid->SetSortBy({2, 0}, {true, false});
  Grid->Columns()[3].Width = 0;
  EXPECT_EQ(Grid->SettingsSection(), "fMain.DView1");
  // A copy: the changes made to it below do not touch Grid.
  TDViewState State = Grid->State();
  EXPECT_EQ(State.Widths, (std::vector<int32_t>{40, 41, 42, 0, 44}));
  EXPECT_EQ(State.ColumnOrder, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_DOUBLE_EQ(State.Zoom, 1);

  // The changed order and zoom are in the copy alone, so Restored can have them only from
  // SetState.
  State.ColumnOrder = {0, 4, 2, 3, 1};
  State.Zoom = 1.5;
  TDView Restored(Form.get());
  // Same columns with another width, 64, so that the widths found later must have come from the
  // state.
  for (int I = 0; I < 5; ++I)
    Restored.AddColumn("C" + std::to_string(I), 64);
  Restored.SetState(State);
  EXPECT_EQ(Restored.SortByIndexes(), (std::vector<int>{2, 0}));
  EXPECT_EQ(Restored.SortByOrders(), (std::vector<bool>{true, false}));
  EXPECT_EQ(Restored.Columns()[4].Width, 44);
  EXPECT_EQ(Restored.Columns()[3].Width, 0);
  EXPECT_EQ(Restored.ColumnOrder(), (std::vector<int>{0, 4, 2, 3, 1}));
  EXPECT_DOUBLE_EQ(Restored.Zoom(), 1.5);
  // The real width follows the zoom: 44 * 1.5 = 66.
  EXPECT_EQ(Restored.Columns()[4].RealWidth, 66);
}

TEST_F(DViewSettingsTest, StateThatDoesNotFitIsLeftOut) {
  TDViewState State = Grid->State();
  // Column 3 appears twice and 4 is missing. This is no valid order, so all of it is refused and
  // the old one stays.
  State.ColumnOrder = {3, 3, 0, 1, 2};
  // There is no column 9, so that key goes together with its direction at the same position. What
  // remains is column 1, descending.
  State.SortByIndexes = {9, 1};
  State.SortByOrders = {false, true};
  // Shorter than the column list: the first width is taken, and the columns after it keep theirs.
  State.Widths = {10};
  Grid->SetState(State);
  EXPECT_EQ(Grid->ColumnOrder(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Grid->SortByIndexes(), (std::vector<int>{1}));
  EXPECT_EQ(Grid->SortByOrders(), (std::vector<bool>{true}));
  EXPECT_EQ(Grid->Columns()[0].Width, 10);
  EXPECT_EQ(Grid->Columns()[1].Width, 41);
}

// The grid hands typed cells to the row order and reads a value of another
// type in a text column as it shows it.
TEST_F(DViewTest, SortsTypedCellsAsTheFirstRowsTypeSays) {
  // The first row holds a text, so the column is sorted as text and the integer 1234 takes part as
  // "1,234". The letters ignore case and "b9" comes before "b10", by the natural order of digit
  // runs.
  const std::vector<TCellValue> Values = {"b10", int32_t{1234}, "b9", "A", "1,3"};
  Grid->SetOnGetDataEx(
      [&](TDView *, TCellValue &AData, int, int ARow, const QRect &) { AData = Values.at(ARow); });
  Grid->SetColumnCount(1);
  Grid->SetSortBy({0}, {false});
  // The rows arrive after the sort keys are set, and the order must be right without a
  // DataChanged.
  Grid->SetRowCount(static_cast<int>(Values.size()));
  // "1,234" sorts after "1,3": its digit run 234 is larger than 3.
  EXPECT_EQ(ShownRows(), (std::vector<int>{4, 1, 3, 2, 0}));
}

// --- Painting --------------------------------------------------------------

TEST_F(DViewTest, PaintingAsksOnlyForVisibleCells) {
  TTextTable Table;
  // A million cells, so a grid that asks for all of them while painting fails the bound by far.
  Table.Cells.assign(100'000, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
  Table.Attach(*Grid);
  Grid->DataChanged();
  Grid->ScrollTo(0, 50'000 * Grid->RowHeight());
  // Reset after DataChanged and the scrolling, which may ask for cells too; only the painting in
  // grab() is to be counted.
  Table.Calls = 0;
  Grid->grab();
  // An upper bound for columns 64 wide: the width rounded up, plus one for a column cut off at the
  // edge. A width of 470 gives 8 + 1 = 9. The rows get two extra for those cut off at the top and
  // bottom.
  int Columns = (Grid->NowMaxWidth() + 63) / 64 + 1;
  int Rows = Grid->NowMaxHeight() / Grid->RowHeight() + 2;
  // Keeps the bound from being met by a grid that painted nothing.
  EXPECT_GT(Table.Calls, 0);
  EXPECT_LE(Table.Calls, Columns * Rows);
}

// Renders a sample grid for people to look at (dview-sample.png and
// dview-sample-dark.png in RW_SHELL_SCREENSHOTS, else the build folder), in
// the light palette and in a dark one, and checks that the colours follow the
// palette.
TEST_F(DViewTest, PaintsRowsSelectionAndWorkspaceInThePaletteColours) {
  TTextTable Table{{
      {"Stockfish 16.1", "16.1", "UCI", "3,617", "77,889,536", "2024-02-24"},
      {"Fairy-Max", "5.0b", "WB", "2,310", "140,288", "2017-03-11"},
      {"GNU Chess", "6.2.9", "WB", "2,750", "1,048,576", "2021-07-01"},
      {"Komodo Dragon with a rather long name", "3.3", "UCI", "3,560", "12,582,912", "2023-11-02"},
      {"Ethereal", "14.25", "UCI", "3,420", "1,253,376", "2023-05-30"},
      {"Crafty", "25.6", "WB", "2,950", "917,504", "2020-01-15"},
  }};
  Table.Attach(*Grid);
  const char *Captions[] = {"Name", "Version", "Protocol", "Elo", "Size", "Date"};
  const int Widths[] = {150, 60, 64, 50, 90, 80};
  // Columns from 3 on are right-justified. Column 1 stays left-justified with short texts, and the
  // colour check below relies on the empty space at its right.
  for (int I = 0; I < 6; ++I)
    Grid->SetColumn(I, Captions[I], Widths[I],
                    I >= 3 ? TAlignment::taRightJustify : TAlignment::taLeftJustify, true, false);
  Grid->SetSortBy({2, 3}, {false, true});
  Grid->DataChanged();
  Grid->resize(520, 200);
  test::Click(Grid->viewport(), Grid->CellRect(0, 2).center());
  // With Ctrl held, the second click adds its row and leaves row 2 selected.
  test::Click(Grid->viewport(), Grid->CellRect(0, 4).center(), Qt::LeftButton, Qt::ControlModifier);
  test::MoveMouse(Grid->viewport(), Grid->CellRect(0, 0).center());

  // Names the roles set for the dark theme; the others keep their default. Highlight is not among
  // them, and that theme is checked without focus, where Button colours the selection.
  QPalette Dark;
  Dark.setColor(QPalette::Base, QColor(30, 30, 30));
  Dark.setColor(QPalette::Text, QColor(220, 220, 220));
  Dark.setColor(QPalette::Button, QColor(50, 50, 50));
  Dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  Dark.setColor(QPalette::Mid, QColor(70, 70, 70));
  Dark.setColor(QPalette::Link, QColor(110, 170, 255));
  Dark.setColor(QPalette::Light, QColor(90, 90, 90));
  Dark.setColor(QPalette::Dark, QColor(20, 20, 20));
  struct TTheme {
    const char *File;
    QPalette Palette;
    // Whether the grid has the focus, which decides the selection colour expected: Highlight with
    // it, Button without.
    bool Focused;
  } Themes[] = {{"/dview-sample.png", Grid->palette(), true},
                {"/dview-sample-dark.png", Dark, false}};
  for (const TTheme &Theme : Themes) {
    SCOPED_TRACE(Theme.File);
    Grid->setPalette(Theme.Palette);
    if (Theme.Focused) {
      // A widget has the focus only in an active window, and activation arrives through events, so
      // they are processed before the check.
      Grid->activateWindow();
      Grid->setFocus();
      QApplication::processEvents();
      ASSERT_TRUE(Grid->hasFocus());
    } else {
      Grid->clearFocus();
    }
    QImage Image = Grid->viewport()->grab().toImage();
    const char *Folder = std::getenv("RW_SHELL_SCREENSHOTS");
    ASSERT_TRUE(Image.save(QString::fromUtf8(Folder ? Folder : RW_BINARY_DIR) + Theme.File));
    const QPalette &Palette = Grid->palette();
    // A pixel of a cell's empty right part.
    auto Pixel = [&](int ARow) {
      // Three pixels in from the right edge at half height, clear of the text.
      QRect Cell = Grid->CellRect(1, ARow);
      return Image.pixelColor(Cell.right() - 3, Cell.center().y());
    };
    QColor Base = Palette.color(QPalette::Base).toRgb();
    EXPECT_EQ(Pixel(0).rgb(), Base.rgb());
    QColor Selected = Palette.color(Theme.Focused ? QPalette::Highlight : QPalette::Button);
    EXPECT_EQ(Pixel(2).rgb(), Selected.rgb());
    // Unselected odd rows share a slightly darker shade worked out from Base in integer
    // arithmetic: 255 * 63109 / 65536 gives 245, and 30 in the dark palette gives 28.
    QColor Odd = Pixel(5);
    EXPECT_EQ(Pixel(1).rgb(), Odd.rgb());
    EXPECT_EQ(Odd.red(), Base.red() * 63109 / 65536);
    EXPECT_EQ(Odd.blue(), Base.blue() * 63109 / 65536);
    // Row 6 is one past the six rows, so this point lies in the workspace below them.
    QPoint BelowRows(Grid->CellRect(1, 6).center().x(), Grid->CellRect(1, 6).bottom() + 4);
    EXPECT_EQ(Image.pixelColor(BelowRows).rgb(), Palette.color(QPalette::Mid).rgb());
  }
}

TEST_F(DViewTest, ACutOffTextBecomesTheHintUnderTheMouse) {
  TTextTable Table{{{"short", "a text far too long for its narrow column"}}};
  Table.Attach(*Grid);
  Grid->SetColumn(1, "Long", 60, TAlignment::taLeftJustify, true, false);
  test::MoveMouse(Grid->viewport(), Grid->CellRect(1, 0).center());
  // Grabbing forces a paint after the mouse has moved, before the hint is read.
  Grid->viewport()->grab();
  EXPECT_EQ(Grid->Hint().toStdString(), Table.Cells[0][1]);
  // The full text needs more than the 60 pixels the column has, and MaxWidth records that.
  EXPECT_GT(Grid->Columns()[1].MaxWidth, 60);
  // Over a text that fits, the old hint must go away.
  test::MoveMouse(Grid->viewport(), Grid->CellRect(0, 0).center());
  Grid->viewport()->grab();
  EXPECT_TRUE(Grid->Hint().isEmpty());
}

} // namespace
} // namespace rw
