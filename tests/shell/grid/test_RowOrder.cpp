// SPDX-License-Identifier: GPL-3.0-or-later
// The row order without a grid: filtering into shown and hidden rows, and
// sorting by typed values and by texts, key by key.
#include "services/uNaturalCompare.h"
#include "shell/grid/uRowOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace rw {
namespace {

// Cells by [row][column], as texts or as typed values; a column listed in
// Failing raises on every question.
class TTableSource : public IRowSource {
public:
  std::vector<std::vector<std::string>> Texts;
  std::vector<std::vector<TCellValue>> Values;
  int Failing = -1;
  int Questions = 0;

  bool HasValues() const override { return !Values.empty(); }
  TCellValue Value(int ACol, int ARow) override {
    Ask(ACol);
    return Values.at(ARow).at(ACol);
  }
  std::string Text(int ACol, int ARow) override {
    Ask(ACol);
    return Texts.at(ARow).at(ACol);
  }
  std::string ValueText(const TCellValue &AValue) override {
    return std::to_string(AValue.AsInt64());
  }

  int RowCount() const { return static_cast<int>(HasValues() ? Values.size() : Texts.size()); }
  // Every row sorted by the keys.
  std::vector<int> Sorted(const std::vector<int> &AKeys, const std::vector<bool> &AOrders) {
    std::vector<int> Rows(RowCount());
    std::iota(Rows.begin(), Rows.end(), 0);
    SortRows(Rows, AKeys, AOrders, *this);
    return Rows;
  }

private:
  void Ask(int ACol) {
    ++Questions;
    if (ACol == Failing)
      throw std::runtime_error("no data");
  }
};

TEST(RowOrder, FilterPutsTheAcceptedRowsFirstEachPartInIndexOrder) {
  std::vector<int> Order(7, -1);
  EXPECT_EQ(FilterRows(Order, [](int ARow) { return ARow % 3 == 1; }), 2);
  EXPECT_EQ(Order, (std::vector<int>{1, 4, 0, 2, 3, 5, 6}));
  EXPECT_EQ(FilterRows(Order, nullptr), 7);
  EXPECT_EQ(Order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(FilterRows(std::span<int>(), nullptr), 0);
}

TEST(RowOrder, SortsTextsInNaturalOrderWithoutRegardToCase) {
  TTableSource Source;
  Source.Texts = {{"10"}, {"9"}, {"100"}, {"b"}, {"A"}, {"engine10"}, {"Engine9"}};
  EXPECT_EQ(Source.Sorted({0}, {false}), (std::vector<int>{1, 0, 2, 4, 3, 6, 5}));
  // One question per row and key.
  EXPECT_EQ(Source.Questions, 7);
}

// ASCII texts are sorted by precomputed keys: the order must be exactly the
// one NaturalCompare gives, also next to texts that are not ASCII.
TEST(RowOrder, SortsExactlyAsNaturalCompareOrders) {
  const char Alphabet[] = {'0', '0', '1', '9', 'a', 'A', 'b', 'Z', '_', '[', ' ', '-', '~'};
  std::mt19937 Random(7);
  TTableSource Source;
  for (int I = 0; I < 3000; ++I) {
    std::string Text;
    for (int Length = Random() % 7; Length > 0; --Length)
      Text += Alphabet[Random() % sizeof Alphabet];
    if (I % 50 == 0)
      Text += I % 100 == 0 ? "\xC3\xA9" : "\xD0\x96"; // é, Ж
    Source.Texts.push_back({Text});
  }
  const std::vector<int> Rows = Source.Sorted({0}, {false});
  for (size_t I = 1; I < Rows.size(); ++I) {
    const std::string &Before = Source.Texts[Rows[I - 1]][0], &After = Source.Texts[Rows[I]][0];
    ASSERT_LE(NaturalCompare(Before, After), 0) << "'" << Before << "' before '" << After << "'";
  }
}

// Several keys, each in its own direction: the rows must come out ordered by
// the key tuple as a person would sort them.
TEST(RowOrder, SortsByEveryKeyInItsOwnDirection) {
  TTableSource Source;
  const char *Names[] = {"beta", "Alpha", "gamma"};
  for (int I = 0; I < 36; ++I)
    Source.Texts.push_back(
        {Names[I % 3], std::to_string(9 + (I * 7) % 4 * 45), std::to_string(I % 2)});
  struct TCase {
    std::vector<int> Keys;
    std::vector<bool> Descending;
  } Cases[] = {
      {{0, 1}, {false, false}},
      {{0, 1}, {true, false}},
      {{0, 1}, {false, true}},
      {{0, 1}, {true, true}},
      {{1, 0, 2}, {true, false, true}},
      {{2, 1, 0}, {false, true, true}},
      {{0}, {true}},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(::testing::PrintToString(Case.Keys) + " " +
                 ::testing::PrintToString(Case.Descending));
    const std::vector<int> Rows = Source.Sorted(Case.Keys, Case.Descending);
    std::vector<int> Every(Source.RowCount());
    std::iota(Every.begin(), Every.end(), 0);
    EXPECT_TRUE(std::is_permutation(Rows.begin(), Rows.end(), Every.begin(), Every.end()));
    EXPECT_TRUE(std::is_sorted(Rows.begin(), Rows.end(), [&](int A, int B) {
      for (size_t K = 0; K < Case.Keys.size(); ++K) {
        int C = NaturalCompare(Source.Texts[A][Case.Keys[K]], Source.Texts[B][Case.Keys[K]]);
        if (C != 0)
          return Case.Descending[K] ? C > 0 : C < 0;
      }
      return false;
    }));
  }
}

// With typed values the first row's type decides how a column sorts.
TEST(RowOrder, SortsTypedValuesByTheTypeOfTheFirstRow) {
  const int64_t Big = 9'000'000'000;
  const uint64_t Huge = (uint64_t{1} << 63) + 5;
  struct TCase {
    const char *Name;
    std::vector<TCellValue> Values;
    std::vector<int> Expected; // data rows in display order
  } Cases[] = {
      {"signed 64-bit by value", {int64_t{10}, Big, int64_t{-5}, int64_t{100}}, {2, 0, 3, 1}},
      {"unsigned 64-bit above 2^63", {Huge, uint64_t{1}, uint64_t{1} << 40}, {1, 2, 0}},
      {"32-bit with a text last",
       {int32_t{7}, "x", int32_t{-2}, uint32_t{4'000'000'000}},
       {2, 0, 3, 1}},
      {"float with a date last", {2.5, TCellValue::DateTime(1.0), -1.0, 1e300}, {2, 0, 3, 1}},
      {"text with numbers as text", {"b10", int32_t{9}, "b9", "A"}, {1, 3, 2, 0}},
      {"empty first row: no sort", {TCellValue(), int32_t{2}, int32_t{1}}, {0, 1, 2}},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTableSource Source;
    for (const TCellValue &Value : Case.Values)
      Source.Values.push_back({Value});
    EXPECT_EQ(Source.Sorted({0}, {false}), Case.Expected);
  }
}

TEST(RowOrder, ASourceErrorAbandonsOnlyThatSortPass) {
  TTableSource Source;
  Source.Texts = {{"b", "2"}, {"a", "3"}, {"c", "1"}};
  Source.Failing = 0;
  EXPECT_EQ(Source.Sorted({0, 1}, {false, false}), (std::vector<int>{2, 0, 1}));
  Source.Failing = 1;
  EXPECT_EQ(Source.Sorted({0, 1}, {false, false}), (std::vector<int>{1, 0, 2}));
}

} // namespace
} // namespace rw
