// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uNumberExpression.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace rw {
namespace {

TEST(NumberExpression, ReadsNumbersAndArithmetic) {
  // The decimal separator comes first and the grouping separator second, so "1.024" is 1024 in
  // German notation, while "1,5" is one and a half and rounds to 2.
  const TNumberSeparators English{".", ","};
  const TNumberSeparators German{",", "."};
  // An empty grouping separator means that digits are not grouped, so the comma in "1,024" makes
  // the text unreadable.
  const TNumberSeparators Plain{".", ""};
  // The narrow no-break space takes several bytes in UTF-8, so a separator has to be a string and
  // not a single char.
  const TNumberSeparators French{",", "\u202f"};
  const struct {
    const char *Text;
    const TNumberSeparators &Separators;
    std::optional<int64_t> Value;
  } Cases[] = {
      {"64", English, 64},
      {" -5 ", English, -5},
      {"+7", English, 7},
      {"1,024", English, 1024},
      {"1.024", German, 1024},
      {"1,5", German, 2},
      {"1\u202f048\u202f576", French, 1048576},
      {"1,024", Plain, std::nullopt},
      {"2*512", English, 1024},
      {"64 + 64", English, 128},
      {"(64 + 64) / 2 - -1", English, 65},
      {"2 + 3 * 4", English, 14},
      {"1000 / 3", English, 333},
      {"7 / 2", English, 4},
      {"-7 / 2", English, -4},
      {"0.25 * 8", English, 2},
      {".5", English, 1},
      {"-9223372036854775808", English, INT64_MIN},
      {"9,223,372,036,854,775,807", English, INT64_MAX},
      {"-(9223372036854775807) - 1", English, INT64_MIN},
      // Exact beyond the 53 bits of a double, whatever the processor.
      {"9223372036854775807 / 2 * 2", English, INT64_MAX},
      {"9007199254740993 + 0", English, 9007199254740993},
      {"-0.5 * 3", English, -2},
  };
  for (const auto &Case : Cases) {
    const TNumberReading Reading = ReadNumberExpression(Case.Text, Case.Separators);
    // Fractions are kept through the calculation and rounded once at the end, with halves going
    // away from zero: 7 / 2 gives 4, -7 / 2 gives -4, and 0.25 * 8 gives 2 and not 0.
    EXPECT_EQ(Reading.Value, Case.Value) << Case.Text;
    // A reading carries either a value or an error, never both and never neither.
    EXPECT_EQ(Reading.Error.empty(), Case.Value.has_value()) << Case.Text;
  }
}

// There are three reasons: text that does not parse, division by zero and numbers beyond 64 bits.
// Each message quotes the whole input, not the part that failed.
TEST(NumberExpression, SaysWhyThereIsNoValue) {
  const TNumberSeparators English{".", ","};
  const struct {
    const char *Text;
    const char *Error;
  } Cases[] = {
      {"", "'' is not a valid integer value"},
      {"abc", "'abc' is not a valid integer value"},
      {"-", "'-' is not a valid integer value"},
      {"2 3", "'2 3' is not a valid integer value"},
      {"(1 + 2", "'(1 + 2' is not a valid integer value"},
      {"1,", "'1,' is not a valid integer value"},
      {"1.", "'1.' is not a valid integer value"},
      {"4 / (2 - 2)", "'4 / (2 - 2)' divides by zero"},
      // Beyond 64 bits is an error at every step, not a wrapped value.
      {"9223372036854775808", "'9223372036854775808' goes beyond a 64-bit number"},
      {"99999999999999999999", "'99999999999999999999' goes beyond a 64-bit number"},
      {"9223372036854775807 + 1", "'9223372036854775807 + 1' goes beyond a 64-bit number"},
      {"4294967296 * 4294967296 / 2", "'4294967296 * 4294967296 / 2' goes beyond a 64-bit number"},
      {"-9223372036854775808 - 1", "'-9223372036854775808 - 1' goes beyond a 64-bit number"},
      {"9223372036854775807.5", "'9223372036854775807.5' goes beyond a 64-bit number"},
  };
  for (const auto &Case : Cases) {
    const TNumberReading Reading = ReadNumberExpression(Case.Text, English);
    // The limit also holds after rounding: 9223372036854775807.5 would round up to one more than
    // INT64_MAX, so it gives no value.
    EXPECT_EQ(Reading.Value, std::nullopt) << Case.Text;
    EXPECT_EQ(Reading.Error, Case.Error) << Case.Text;
  }
}

} // namespace
} // namespace rw
