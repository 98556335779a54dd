// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uCatalogueColumns.h"
#include "options/uArguments.h"

#include <gtest/gtest.h>

using namespace rw;

// Checks the column table and the text its cells give. Column ids double as indexes into the
// table, so order and size have to follow the enumeration. The other tests turn cell values into
// text with the plain locale, first through the columns of a filled engine, then for bare values
// of each kind listed.
TEST(CatalogueColumns, EachColumnSitsAtTheIndexOfItsId) {
  const auto &Columns = CatalogueColumns();
  ASSERT_EQ(Columns.size(), size_t(TColumnId::ciChange) + 1);
  for (size_t I = 0; I < Columns.size(); ++I)
    EXPECT_EQ(size_t(Columns[I].Id), I) << Columns[I].Caption;
}

TEST(CatalogueColumns, CellsAsText) {
  TEngine Engine;
  Engine.SetFileName("/e/alpha/alpha");
  Engine.SetFileSize(1000);
  // The fraction times 86400 is 39572 seconds, which is 10:59:32.
  Engine.SetFileDateTime(32045.45800925926); // 1987-09-25 10:59:32
  // The 234 is the data size: with the file's 1000 bytes it makes the total of 1234 below.
  Engine.TakeOver(TExeInfo{"", "", 234, 0, "", ""});
  TProbeResult Probe;
  Probe.SupportedProtocols.Include(TEngineProtocol::epXBoard);
  Probe.SupportedProtocols.Include(TEngineProtocol::epUCI);
  Probe.InitializationTime = TimeSpanFromMilliseconds(1500);
  Engine.TakeOver(Probe);
  struct TCase {
    TColumnId Id;
    const char *Text;
  } const Cases[] = {
      {TColumnId::ciNumber, "3"},
      {TColumnId::ciProtocols, "XBoard;UCI"},
      {TColumnId::ciModified, "1987-09-25 10:59:32"},
      {TColumnId::ciTotalSize, "1234"},
      {TColumnId::ciOptions, ""}, // no option list: empty, not 0
      {TColumnId::ciThreads, "0"},
      {TColumnId::ciInitializationTime, "1500"},
  };
  for (const TCase &Case : Cases) {
    const TCatalogueColumn &Column = CatalogueColumn(Case.Id);
    // The index 2 counts from zero, so the number column shows 3.
    EXPECT_EQ(CellValueText(Column.Value(Engine, 2), PlainCellLocale()), Case.Text)
        << Column.Caption;
  }
  // Milliseconds to the thousandth at most, whichever front shows them.
  const TCatalogueColumn &Time = CatalogueColumn(TColumnId::ciInitializationTime);
  // Seconds go in, milliseconds come out: 0.0071236 s is 7.1236 ms and rounds to 7.124, while
  // 2.0004 ms loses its zeros and reads 2.
  for (auto [Seconds, Text] :
       {std::pair{0.00125, "1.25"}, {0.0, "0"}, {0.0020004, "2"}, {0.0071236, "7.124"}}) {
    Probe.InitializationTime = TimeSpanFromFloatSeconds(Seconds);
    Engine.TakeOver(Probe);
    EXPECT_EQ(CellValueText(Time.Value(Engine, 0), PlainCellLocale()), Text) << Seconds;
  }
}

// One rule, two locales: the plain one groups no digits and writes ISO
// dates; sizes read plain in every locale.
TEST(CatalogueColumns, PlainTextOfEveryKindOfCell) {
  // The numbers are long enough to show any digit grouping, 9000000000 needs more than 32 bits,
  // and the comma in "a, b" must not bring quotes.
  struct TCase {
    TCellValue Value;
    const char *Text;
  } const Cases[] = {
      {TCellValue(), ""},
      {uint32_t{1024}, "1024"},
      {int32_t{-1234567}, "-1234567"},
      {uint64_t{9'000'000'000}, "9000000000"},
      {1234.5, "1234.5"},
      {true, "True"},
      {"a, b", "a, b"},
      {TCellValue::DateTime(32045.45800925926), "1987-09-25 10:59:32"},
  };
  for (const TCase &Case : Cases)
    EXPECT_EQ(CellValueText(Case.Value, PlainCellLocale()), Case.Text) << Case.Text;
}
