// SPDX-License-Identifier: GPL-3.0-or-later
// The typed content of one cell of a table, and the one rule that turns it
// into text. The catalogue's column table gives its values in this type, and
// the window's grid, its Copy, the exported files and the command line all
// show them by CellValueText: only the locale differs.
//
// Which locale: where a person reads a value on this desktop (the grid, and
// Copy, which pastes into the desktop's own spreadsheet) it is the
// desktop's, with digit grouping ("1,024"); what leaves the desktop or feeds
// a script (CSV, JSON, the command line's output) is written in
// PlainCellLocale ("1024", ISO dates), the same bytes on every machine.
//
// The tag decides how a value reads and how a grid sorts its column.
#pragma once

#include "services/uDateTime.h"

#include <concepts>
#include <cstdint>
#include <string>

namespace rw {

enum class TCellType {
  ctEmpty,
  ctInt8,
  ctInt16,
  ctInt32,
  ctInt64,
  ctUInt8,
  ctUInt16,
  ctUInt32,
  ctUInt64,
  ctBoolean,
  ctDouble,
  ctDateTime,
  ctString
};

class TCellValue {
public:
  TCellValue() = default;
  // Any integer type keeps its own width and signedness in the tag.
  template <std::integral TInt> TCellValue(TInt AValue) { Assign(AValue); }
  TCellValue(double AValue) : FType(TCellType::ctDouble), FDouble(AValue) {}
  TCellValue(float AValue) : FType(TCellType::ctDouble), FDouble(AValue) {}
  TCellValue(std::string AValue) : FType(TCellType::ctString), FString(std::move(AValue)) {}
  TCellValue(const char *AValue) : FType(TCellType::ctString), FString(AValue ? AValue : "") {}
  // TDateTime is a plain double, so dates are made explicitly.
  static TCellValue DateTime(TDateTime AValue);

  TCellType Type() const { return FType; }
  bool IsEmpty() const { return FType == TCellType::ctEmpty; }
  bool IsInteger() const;
  bool IsSigned() const;

  // The value as the tag holds it; the other accessors convert where that
  // makes sense (an integer as a double, a date as its day count) and give
  // 0 or an empty text otherwise.
  int64_t AsInt64() const;
  uint64_t AsUInt64() const;
  double AsDouble() const;
  bool AsBoolean() const;
  const std::string &AsString() const & { return FString; }
  std::string AsString() && { return std::move(FString); }

  bool operator==(const TCellValue &) const = default;

private:
  template <std::integral TInt> void Assign(TInt AValue);

  TCellType FType = TCellType::ctEmpty;
  int64_t FSigned = 0;
  uint64_t FUnsigned = 0;
  double FDouble = 0;
  std::string FString;
};

template <std::integral TInt> void TCellValue::Assign(TInt AValue) {
  if constexpr (std::same_as<TInt, bool>) {
    FType = TCellType::ctBoolean;
    FSigned = AValue ? 1 : 0;
  } else if constexpr (std::is_signed_v<TInt>) {
    FType = sizeof(TInt) == 1   ? TCellType::ctInt8
            : sizeof(TInt) == 2 ? TCellType::ctInt16
            : sizeof(TInt) == 4 ? TCellType::ctInt32
                                : TCellType::ctInt64;
    FSigned = AValue;
  } else {
    FType = sizeof(TInt) == 1   ? TCellType::ctUInt8
            : sizeof(TInt) == 2 ? TCellType::ctUInt16
            : sizeof(TInt) == 4 ? TCellType::ctUInt32
                                : TCellType::ctUInt64;
    FUnsigned = AValue;
  }
}

// How a locale writes the numbers and dates of the text rule.
class TCellLocale {
public:
  virtual ~TCellLocale() = default;
  // A whole number, grouped as the locale groups digits.
  virtual std::string Integer(int64_t AValue) const = 0;
  // A fraction, ungrouped, with up to 15 significant digits.
  virtual std::string Float(double AValue) const = 0;
  // A date, and its time of day when it has one.
  virtual std::string DateTime(TDateTime AValue) const = 0;
};

// Numbers in plain decimal with a point, dates as "YYYY-MM-DD hh:mm:ss".
const TCellLocale &PlainCellLocale();

// The text rule: empty as ""; texts as they are; Booleans as "True" or
// "False"; unsigned 64-bit values (file sizes and node counts, which people
// compare digit by digit) in plain decimal; the other integers grouped as
// the locale groups them; fractions and dates as the locale writes them.
std::string CellValueText(const TCellValue &AValue, const TCellLocale &ALocale);

} // namespace rw
