// SPDX-License-Identifier: GPL-3.0-or-later
// Whole numbers typed as small sums: "1,024", "2*512", "(64 + 64) / 2", read
// with the separators of the user's locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rw {

// The separators a typed number may carry. The thousands separator is only
// taken between digits, so "1,024" is one number where "," groups digits.
struct TNumberSeparators {
  std::string Decimal = ".";
  std::string Thousands;

  // The user's LC_NUMERIC locale, read afresh on every call.
  static TNumberSeparators User();
};

// What a typed expression came to: a value, or the reason there is none.
struct TNumberReading {
  std::optional<int64_t> Value;
  std::string Error;
};

// Reads decimal numbers joined by + - * / with parentheses and signs. The
// arithmetic is exact for whole numbers within 64 bits; fractions (from the
// decimal separator or a division) are kept until the end and the result is
// rounded to the nearest whole number, halves away from zero. A step beyond
// 64 bits is an error rather than a wrapped value, as are division by zero
// and text that is no expression; an empty text is an error too.
TNumberReading ReadNumberExpression(std::string_view AText, const TNumberSeparators &ASeparators);

} // namespace rw
