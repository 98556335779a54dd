// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uTimeText.h"
#include "services/uExceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace rw {
namespace {

// Pins two conversions by tables: text to milliseconds, and a tick count at a given frequency to
// text in seconds. Reading is lenient: other characters are skipped, a comma serves as a point and
// an empty text is 0. Writing cuts instead of rounding, and a zero frequency throws.
TEST(TimeTextToMilliseconds, ReadsDurationsAndTimesOfDay) {
  struct {
    std::string Text;
    // With too many parts the leading ones all count as hours: "1:2:3:4" is 4 s, 3 min and 2 + 1
    // hours, which makes 10984 s. With several points the last one starts the fraction, so "1.2.3"
    // reads as 12.3 s.
    int64_t Milliseconds;
  } const Cases[] = {
      {"0.25", 250},
      {"90", 90000},
      {"1:30", 90000},
      {"1.5", 1500},
      {"1,5", 1500},
      {"1:00:00", 3600000},
      {"2:03:04.005", 7384005},
      {"0.1239", 123},
      {".5", 500},
      {"5.", 5000},
      {"1.2.3", 12300},
      {"a1b", 1000},
      {"", 0},
      {"1:2:3:4", 10984000},
      // A fourth colon is skipped like any other character.
      {"1:0:0:0:0", 36000000},
      // Stops at the digit that lifts the total above 100,000,000 ms.
      {"9999999999", 999999000},
      {"99999999999999999999.999", 999999999},
      {"100000000", 100000000},
      {"1000000001", 100001000},
      // Past a colon the weight grows beyond a 32-bit total.
      {"900:00:00", 3240000000},
      {std::string(300, '0') + "5", 5000},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(TimeTextToMilliseconds(Case.Text), Case.Milliseconds) << Case.Text;
}

TEST(TimeValueText, WritesSecondsCutAtThePrecision) {
  struct {
    TTimeSpan Ticks;
    uint64_t Frequency;
    unsigned PrecisionDigits;
    // From 10000000000 seconds on the text takes exponent form without trailing zeros:
    // 12345678901500 ticks at 1000 are 12345678901.5 s, written "123456789015e-1".
    std::string Text;
  } const Cases[] = {
      {0, 10000000, 7, "0"},
      {15000000, 10000000, 7, "1.5"},
      {2500, 1000, 3, "2.5"},
      {3000, 1000, 3, "3"},
      {1, 1000, 3, "0.001"},
      {1, 10000000, 7, "0.0000001"},
      {12345678, 10000000, 7, "1.2345678"},
      {2, 3, 3, "0.666"},
      // Below one unit of the last place.
      {1, 30000000, 7, "0.0000000"},
      {9999999999999, 1000, 3, "9999999999.999"},
      {10000000000000, 1000, 3, "1e10"},
      {12345678901500, 1000, 3, "123456789015e-1"},
      {UINT64_MAX, 1000000000, 9, "18446744073709551615e-9"},
      {15, 10000000000000, 13, "15e-13"},
      {1, 100000000000, 11, "0.00000000001"},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(TimeValueText(Case.Ticks, Case.Frequency, Case.PrecisionDigits), Case.Text)
        << Case.Ticks << " at " << Case.Frequency;
}

TEST(TimeValueText, RefusesZeroFrequency) {
  EXPECT_THROW(TimeValueText(1, 0, 3), EInvalidOpException);
}

} // namespace
} // namespace rw
