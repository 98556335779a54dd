// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uCellValue.h"

#include <cmath>
#include <cstdio>

namespace rw {

// The double constructor tags the value ctDouble, so the tag is set afterwards. Equality compares
// tags too: a date of 1.5 differs from the number 1.5.
TCellValue TCellValue::DateTime(TDateTime AValue) {
  TCellValue Result(AValue);
  Result.FType = TCellType::ctDateTime;
  return Result;
}

bool TCellValue::IsInteger() const {
  switch (FType) {
  case TCellType::ctInt8:
  case TCellType::ctInt16:
  case TCellType::ctInt32:
  case TCellType::ctInt64:
  case TCellType::ctUInt8:
  case TCellType::ctUInt16:
  case TCellType::ctUInt32:
  case TCellType::ctUInt64:
    return true;
  default:
    return false;
  }
}

// Tells which field Assign filled: FSigned when true. Booleans count because they are stored there
// as 1 or 0, although IsInteger excludes them.
bool TCellValue::IsSigned() const {
  switch (FType) {
  case TCellType::ctInt8:
  case TCellType::ctInt16:
  case TCellType::ctInt32:
  case TCellType::ctInt64:
  case TCellType::ctBoolean:
    return true;
  default:
    return false;
  }
}

int64_t TCellValue::AsInt64() const {
  if (IsSigned())
    return FSigned;
  // Signed types have already returned, so only unsigned ones get here. A ctUInt64 above the
  // signed range wraps: 2^64-1 gives -1.
  if (IsInteger())
    return static_cast<int64_t>(FUnsigned);
  return 0;
}

// Negative values wrap modulo 2^64, so -1 of any width gives 2^64-1.
uint64_t TCellValue::AsUInt64() const {
  if (IsSigned())
    return static_cast<uint64_t>(FSigned);
  if (IsInteger())
    return FUnsigned;
  return 0;
}

// Integers beyond 2^53 may be rounded, as a double cannot hold them all.
double TCellValue::AsDouble() const {
  if (FType == TCellType::ctDouble || FType == TCellType::ctDateTime)
    return FDouble;
  if (IsSigned())
    return static_cast<double>(FSigned);
  if (IsInteger())
    return static_cast<double>(FUnsigned);
  return 0;
}

bool TCellValue::AsBoolean() const {
  // Tested here because AsUInt64 gives 0 for these tags; 0.5 is therefore true. Texts are false
  // whatever they say.
  if (FType == TCellType::ctDouble || FType == TCellType::ctDateTime)
    return FDouble != 0;
  return AsUInt64() != 0;
}

namespace {

class TPlainCellLocale final : public TCellLocale {
public:
  std::string Integer(int64_t AValue) const override { return std::to_string(AValue); }
  std::string Float(double AValue) const override {
    // Infinities and NaN become an empty text.
    if (!std::isfinite(AValue))
      return std::string();
    char Buffer[64];
    std::snprintf(Buffer, sizeof(Buffer), "%.15g", AValue);
    return Buffer;
  }
  std::string DateTime(TDateTime AValue) const override { return FormatDateTimeISO(AValue); }
};

} // namespace

const TCellLocale &PlainCellLocale() {
  static const TPlainCellLocale Locale;
  return Locale;
}

std::string CellValueText(const TCellValue &AValue, const TCellLocale &ALocale) {
  switch (AValue.Type()) {
  case TCellType::ctEmpty:
    return std::string();
  // Bypasses the locale, whose Integer takes an int64_t and would show values from 2^63 up as
  // negative.
  case TCellType::ctUInt64:
    return std::to_string(AValue.AsUInt64());
  case TCellType::ctInt8:
  case TCellType::ctInt16:
  case TCellType::ctInt32:
  case TCellType::ctInt64:
  case TCellType::ctUInt8:
  case TCellType::ctUInt16:
  case TCellType::ctUInt32:
    return ALocale.Integer(AValue.AsInt64());
  case TCellType::ctBoolean:
    return AValue.AsBoolean() ? "True" : "False";
  case TCellType::ctDouble:
    return ALocale.Float(AValue.AsDouble());
  case TCellType::ctDateTime:
    return ALocale.DateTime(AValue.AsDouble());
  case TCellType::ctString:
    return AValue.AsString();
  }
  return std::string();
}

} // namespace rw
