// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uNumericalInterval.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace rw {
namespace {

// The grouping string lists group sizes from the right, and the last size repeats. For "\3\2",
// 12345678 splits into 678, 45, 23 and 1. A size of "\x7f" ends the grouping, so the remaining
// 1234 stays whole. An empty separator or an empty size list leaves the digits plain.
TEST(FormatGrouped, GroupsDigitsFromTheRight) {
  const TDigitGrouping English = TDigitGrouping::English();
  struct {
    int64_t Value;
    TDigitGrouping Grouping;
    std::string Text;
  } const Cases[] = {
      {0, English, "0"},
      {999, English, "999"},
      {1000, English, "1,000"},
      {-1024, English, "-1,024"},
      {-123456, English, "-123,456"},
      {INT64_MIN, English, "-9,223,372,036,854,775,808"},
      {INT64_MAX, English, "9,223,372,036,854,775,807"},
      {12345678, {",", "\3\2"}, "1,23,45,678"},
      {1234567, {".", "\3\x7f"}, "1234.567"},
      {1234567, {"\u202f", "\3"}, "1\u202f234\u202f567"},
      {1234567, {"", "\3"}, "1234567"},
      {1234567, {",", ""}, "1234567"},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(FormatGrouped(Case.Value, Case.Grouping), Case.Text) << Case.Value;
}

TEST(NumericalInterval, DescribesItsBounds) {
  TNumericalInterval Interval;
  EXPECT_EQ(Interval.Description(TDigitGrouping::English()),
            "Interval [-9,223,372,036,854,775,808..9,223,372,036,854,775,807]");
  Interval.SetMinimalValue(1);
  Interval.SetMaximalValue(1024);
  EXPECT_EQ(Interval.Description(TDigitGrouping::English()), "Interval [1..1,024]");
  // Unset grouping follows the user's locale, none under "C".
  ASSERT_NE(setlocale(LC_NUMERIC, "C"), nullptr);
  EXPECT_EQ(Interval.Description(), "Interval [1..1024]");
  // A grouping set on the interval wins over the locale, which is still "C" at this point.
  Interval.SetDigitGrouping(TDigitGrouping::English());
  EXPECT_EQ(Interval.Description(), "Interval [1..1,024]");
}

TEST(NumericalInterval, ContainsItsBounds) {
  // Both ends belong to the interval, so -1 and 1 are in while -2 and 2 are out.
  const TNumericalInterval Interval(-1, 1);
  EXPECT_FALSE(Interval.Contains(-2));
  EXPECT_TRUE(Interval.Contains(-1));
  EXPECT_TRUE(Interval.Contains(1));
  EXPECT_FALSE(Interval.Contains(2));
  // The outermost values must be inside an interval with no bounds set, so the check cannot rely
  // on adding or subtracting one, which would overflow.
  EXPECT_TRUE(TNumericalInterval().Contains(INT64_MIN));
  EXPECT_TRUE(TNumericalInterval().Contains(INT64_MAX));
}

} // namespace
} // namespace rw
