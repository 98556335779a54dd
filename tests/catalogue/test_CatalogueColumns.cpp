#include "catalogue/uCatalogueColumns.h"
#include "options/uArguments.h"

#include <gtest/gtest.h>

using namespace rw;

TEST(CatalogueColumns, EachColumnSitsAtTheIndexOfItsId) {
  const auto &Columns = CatalogueColumns();
  ASSERT_EQ(Columns.size(), size_t(TColumnId::ciKind) + 1);
  for (size_t I = 0; I < Columns.size(); ++I)
    EXPECT_EQ(size_t(Columns[I].Id), I) << Columns[I].Caption;
}

TEST(CatalogueColumns, CellsAsText) {
  TEngine Engine;
  Engine.SetFileName("/e/alpha/alpha");
  Engine.SetFileSize(1000);
  Engine.SetFileDateTime(32045.45800925926); // 1987-09-25 10:59:32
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
    EXPECT_EQ(ColumnText(Column, Column.Value(Engine, 2)), Case.Text) << Column.Caption;
  }
  const TCatalogueColumn &Time = CatalogueColumn(TColumnId::ciInitializationTime);
  for (auto [Value, Text] : {std::pair{1.25, "1.25"}, {0.0, "0"}, {2.0004, "2"}, {7.1236, "7.124"}})
    EXPECT_EQ(ColumnText(Time, Value), Text) << Value;
}
