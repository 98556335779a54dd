// SPDX-License-Identifier: GPL-3.0-or-later
// A picture of the grid as the main window shows it: engine rows with typed
// values, two sort keys, a selected row and a row under the mouse. Saved as
// dview-engines.png in the folder RW_SHELL_SCREENSHOTS names, for people to look
// at; without that variable it is rendered and checked, not saved.
#include "shell/widgets/uCellText.h"
#include "shell/widgets/uDView.h"
#include "uQtTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLocale>
#include <QPixmap>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace rw {
namespace {

struct TEngineRow {
  std::string Name;
  std::string Version;
  std::string Protocol;
  uint32_t Threads;
  uint32_t Hash;
  uint64_t Size;
  std::string Author;
};

const std::vector<TEngineRow> &Engines() {
  static const std::vector<TEngineRow> Rows = {
      {"Stockfish", "16.1", "UCI", 1024, 33554432, 77889536, "the Stockfish developers"},
      {"Fairy-Max", "5.0b", "WB", 1, 0, 140288, "H.G. Muller"},
      {"GNU Chess", "6.2.9", "WB", 1, 0, 1048576, "Free Software Foundation"},
      {"Crafty", "25.6", "WB", 64, 1024, 917504, "Robert Hyatt"},
      {"Ethereal", "14.25", "UCI", 2048, 65536, 1253376, "Andrew Grant"},
      {"Berserk", "12.1", "UCI", 256, 65536, 2359296, "Jay Honnold"},
      {"Laser", "1.7", "UCI", 256, 65536, 983040, "Jeffrey An"},
      {"Rodent IV", "0.31", "UCI", 8, 4096, 3145728, "Pawel Koziol"},
      {"Texel", "2.0", "UCI", 512, 1048576, 1572864, "Peter Osterlund"},
      {"Arasan", "24.0", "UCI", 256, 262144, 4194304, "Jon Dart"},
      {"Phalanx", "XXV", "WB", 1, 0, 262144, "Dusan Dobes"},
      {"Sjeng", "11.2", "WB", 1, 0, 393216, "Gian-Carlo Pascutto"},
  };
  return Rows;
}

TEST(DViewShotTest, RendersEngineRowsWithSortMarksSelectionAndHotRow) {
  test::TestApplication();
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  TDView Grid;
  Grid.SetOnGetDataEx([](TDView *, TCellValue &AData, int ACol, int ARow, const QRect &) {
    const TEngineRow &Row = Engines().at(ARow);
    switch (ACol) {
    case 0:
      AData = Row.Name;
      break;
    case 1:
      AData = Row.Version;
      break;
    case 2:
      AData = Row.Protocol;
      break;
    case 3:
      AData = Row.Threads;
      break;
    case 4:
      AData = Row.Hash;
      break;
    case 5:
      AData = Row.Size;
      break;
    case 6:
      AData = Row.Author;
      break;
    // Never filled: the grid hides it.
    default:
      break;
    }
  });
  struct TColumnShape {
    const char *Caption;
    int Width;
    TAlignment Alignment;
  } Shapes[] = {
      {"Name", 110, TAlignment::taLeftJustify},   {"Version", 64, TAlignment::taLeftJustify},
      {"Protocol", 76, TAlignment::taCenter},     {"Threads", 64, TAlignment::taRightJustify},
      {"Hash", 84, TAlignment::taRightJustify},   {"Size", 84, TAlignment::taRightJustify},
      {"Author", 120, TAlignment::taLeftJustify}, {"Variants", 80, TAlignment::taLeftJustify}};
  for (const TColumnShape &Shape : Shapes)
    Grid.AddColumn(Shape.Caption, Shape.Width, Shape.Alignment);
  Grid.SetRowCount(static_cast<int>(Engines().size()));
  Grid.resize(640, Grid.IdealHeight() + 20);
  Grid.show();
  Grid.SetSortBy({2, 5}, {false, true});
  Grid.DataChanged();
  ASSERT_FALSE(Grid.Columns()[7].Visible);
  Grid.activateWindow();
  Grid.setFocus();
  QApplication::processEvents();

  test::Click(Grid.viewport(), Grid.CellRect(0, 3).center());
  test::MoveMouse(Grid.viewport(), Grid.CellRect(1, 6).center());
  ASSERT_EQ(Grid.HotRow(), 6);
  QImage Image = Grid.grab().toImage().convertToFormat(QImage::Format_RGB32);

  if (const char *Folder = std::getenv("RW_SHELL_SCREENSHOTS"); Folder && *Folder) {
    QDir().mkpath(QString::fromUtf8(Folder));
    EXPECT_TRUE(Image.save(QDir(QString::fromUtf8(Folder)).filePath("dview-engines.png")));
  }

  // Not blank: backgrounds, shaded rows, selection, header fade, text.
  std::set<QRgb> Colours;
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X)
      Colours.insert(Image.pixel(X, Y));
  EXPECT_GE(Colours.size(), 10u);

  // Each row state shows in its own colour: the selected row's background,
  // and the text of the row under the mouse in the hot-light colour.
  const QPalette &Palette = Grid.palette();
  const QPoint Origin = Grid.viewport()->mapTo(&Grid, QPoint(0, 0));
  auto RowHas = [&](int ARow, const QColor &AColour) {
    QRect Row = Grid.CellRect(0, ARow).translated(Origin);
    Row.setRight(Grid.CellRect(6, ARow).translated(Origin).right());
    for (int Y = Row.top(); Y <= Row.bottom(); ++Y)
      for (int X = Row.left(); X <= Row.right(); ++X)
        if (Image.pixel(X, Y) == AColour.rgb())
          return true;
    return false;
  };
  EXPECT_TRUE(RowHas(3, Palette.color(QPalette::Highlight)));
  EXPECT_TRUE(RowHas(6, Palette.color(QPalette::Link)));
  EXPECT_FALSE(RowHas(5, Palette.color(QPalette::Link)));
}

} // namespace
} // namespace rw
