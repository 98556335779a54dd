// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uCatalogueColumns.h"
#include "catalogue/uRookwell.h"
#include "catalogue/uScanPipeline.h"
#include "shell/uCatalogueModel.h"
#include "shell/widgets/uCellText.h"
#include "uQtTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rw;

namespace {

constexpr int Col(TColumnId AId) {
  return int(AId);
}

// What a probe of the record ARow found: a name and a hash size.
TScanEvent Probed(size_t ARow, const std::string &APath, const std::string &AName, uint32_t AHash) {
  TScanEvent Event;
  Event.Kind = TScanEventKind::ekProbed;
  Event.Index = ARow;
  Event.FileName = APath;
  Event.Probe.SupportedProtocols.Include(TEngineProtocol::epUCI);
  Event.Probe.Name = AName;
  Event.Probe.Hash = AHash;
  return Event;
}

// Two records as a scan leaves them: alpha answered the probe, beta was
// only listed.
class CatalogueModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    TScanEvent Listed;
    Listed.Kind = TScanEventKind::ekListed;
    Listed.Files = {{"/e/alpha/alpha", 32045.45800925926, 12'345'678, {}},
                    {"/e/beta/beta", 0, 2'000, {}}};
    Catalogue.TakeOver(Listed);
    TScanEvent Alpha = Probed(0, "/e/alpha/alpha", "Alpha 1.0", 1024);
    Alpha.Probe.Threads = 1;
    Alpha.Probe.Depth1Nodes = 1'234'567;
    Alpha.Probe.InitializationTime = TimeSpanFromFloatSeconds(0.0015);
    Catalogue.TakeOver(Alpha);
    ASSERT_EQ(Model.RowCount(), 2);
  }

  TRookwell Catalogue;
  TCatalogueModel Model{&Catalogue};
};

} // namespace

TEST_F(CatalogueModelTest, RowsAreTheCatalogueAndCellsComeFromTheColumnTable) {
  EXPECT_EQ(TCatalogueModel::ColumnCount(), int(CatalogueColumns().size()));
  EXPECT_EQ(TCatalogueModel::Caption(Col(TColumnId::ciHash)), "Hash [MB]");
  ASSERT_NE(Model.EngineAt(1), nullptr);
  EXPECT_EQ(Model.EngineAt(1)->FileName(), "/e/beta/beta");
  for (auto [Column, Row] :
       {std::pair{-1, 0}, {0, -1}, {0, 2}, {TCatalogueModel::ColumnCount(), 0}})
    EXPECT_TRUE(Model.Cell(Column, Row).IsEmpty()) << Column << ", " << Row;
  EXPECT_EQ(Model.EngineAt(2), nullptr);

  EXPECT_EQ(Model.Cell(Col(TColumnId::ciNumber), 1), TCellValue(int32_t(2)));
  EXPECT_EQ(Model.Cell(Col(TColumnId::ciName), 0), TCellValue("Alpha 1.0"));
  EXPECT_EQ(Model.Cell(Col(TColumnId::ciHash), 0), TCellValue(uint32_t(1024)));
  EXPECT_EQ(Model.Cell(Col(TColumnId::ciExecutableSize), 0), TCellValue(uint64_t(12'345'678)));
  EXPECT_EQ(Model.Cell(Col(TColumnId::ciModified), 0).Type(), TCellType::ctDateTime);
  EXPECT_EQ(Model.Cell(Col(TColumnId::ciInitializationTime), 0), TCellValue(1.5));
  // An engine that never answered has no figures, not zeros.
  for (TColumnId Id : {TColumnId::ciHash, TColumnId::ciThreads, TColumnId::ciInitializationTime})
    EXPECT_TRUE(Model.Cell(Col(Id), 1).IsEmpty()) << Col(Id);

  // Without a catalogue, no rows.
  TCatalogueModel Empty;
  EXPECT_EQ(Empty.RowCount(), 0);
  EXPECT_TRUE(Empty.Cell(0, 0).IsEmpty());
}

// One rule, in the locale asked for: grouped where the desktop groups,
// plain for files; sizes plain everywhere.
TEST_F(CatalogueModelTest, TextIsOneRuleInTheLocaleAskedFor) {
  test::TestApplication();
  const TQtCellLocale English(QLocale(QLocale::English, QLocale::UnitedStates));
  const TQtCellLocale German(QLocale(QLocale::German, QLocale::Germany));
  const TCellLocale &Plain = PlainCellLocale();
  struct TCase {
    TColumnId Id;
    int Row;
    std::string InEnglish, InGerman, InPlain;
  } const Cases[] = {
      {TColumnId::ciHash, 0, "1,024", "1.024", "1024"},
      {TColumnId::ciDepth1Nodes, 0, "1234567", "1234567", "1234567"},
      {TColumnId::ciExecutableSize, 0, "12345678", "12345678", "12345678"},
      {TColumnId::ciInitializationTime, 0, "1.5", "1,5", "1.5"},
      {TColumnId::ciNumber, 1, "2", "2", "2"},
      {TColumnId::ciHash, 1, "", "", ""},
      {TColumnId::ciName, 0, "Alpha 1.0", "Alpha 1.0", "Alpha 1.0"},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(TCatalogueModel::Caption(Col(Case.Id)));
    EXPECT_EQ(Model.Text(Col(Case.Id), Case.Row, English), Case.InEnglish);
    EXPECT_EQ(Model.Text(Col(Case.Id), Case.Row, German), Case.InGerman);
    EXPECT_EQ(Model.Text(Col(Case.Id), Case.Row, Plain), Case.InPlain);
    // The grid's own text in the locale is the same rule.
    EXPECT_EQ(CellValueText(Model.Cell(Col(Case.Id), Case.Row),
                            QLocale(QLocale::German, QLocale::Germany)),
              Case.InGerman);
  }
  EXPECT_EQ(Model.Text(Col(TColumnId::ciModified), 0, Plain), "1987-09-25 10:59:32");
}

// What Copy puts on the clipboard: a header line, then the rows asked for
// in their order, a tab between cells; a tab or line break inside a cell
// cannot shift the cells after it.
TEST_F(CatalogueModelTest, TabSeparatedRowsWithAHeaderLine) {
  Catalogue.TakeOver(Probed(1, "/e/beta/beta", "Beta\tTwo\nLines", 64));
  const std::vector<int> Columns = {Col(TColumnId::ciName), Col(TColumnId::ciHash),
                                    Col(TColumnId::ciNumber)};
  const std::string Expected = "Name\tHash [MB]\t#\n"
                               "Beta\\tTwo\\nLines\t64\t2\n"
                               "Alpha 1.0\t1024\t1\n";
  EXPECT_EQ(Model.TabSeparated(Columns, {1, 0}, PlainCellLocale()), Expected);
  EXPECT_EQ(Model.TabSeparated(Columns, {}, PlainCellLocale()), "Name\tHash [MB]\t#\n");
}
