// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uNumericalInterval.h"

#include <climits>
#include <clocale>

namespace rw {

TDigitGrouping TDigitGrouping::User() {
  const lconv *Conventions = localeconv();
  TDigitGrouping Result;
  if (Conventions != nullptr) {
    if (Conventions->thousands_sep != nullptr)
      Result.Separator = Conventions->thousands_sep;
    if (Conventions->grouping != nullptr)
      Result.Grouping = Conventions->grouping;
  }
  return Result;
}

namespace {

// A group size of 0 or CHAR_MAX (or a negative char) ends grouping.
bool IsGroupSize(char ASize) {
  return ASize > 0 && ASize < CHAR_MAX;
}

} // namespace

std::string FormatGrouped(int64_t AValue, const TDigitGrouping &AGrouping) {
  // Through the unsigned type so that the smallest Int64 has a magnitude too.
  const uint64_t Magnitude =
      AValue < 0 ? 0 - static_cast<uint64_t>(AValue) : static_cast<uint64_t>(AValue);
  const std::string Digits = std::to_string(Magnitude);
  const std::string &Sizes = AGrouping.Grouping;
  bool Grouping = !AGrouping.Separator.empty() && !Sizes.empty() && IsGroupSize(Sizes[0]);
  size_t SizeIndex = 0;
  int InGroup = 0;
  std::string Reversed; // built from the least significant digit
  for (size_t I = Digits.size(); I-- > 0;) {
    if (Grouping && InGroup == Sizes[SizeIndex]) {
      Reversed.append(AGrouping.Separator.rbegin(), AGrouping.Separator.rend());
      InGroup = 0;
      // The last size repeats for every further group.
      if (SizeIndex + 1 < Sizes.size())
        Grouping = IsGroupSize(Sizes[++SizeIndex]);
    }
    Reversed += Digits[I];
    ++InGroup;
  }
  if (AValue < 0)
    Reversed += '-';
  return {Reversed.rbegin(), Reversed.rend()};
}

std::string TNumericalInterval::Description() const {
  return Description(FDigitGrouping ? *FDigitGrouping : TDigitGrouping::User());
}

std::string TNumericalInterval::Description(const TDigitGrouping &AGrouping) const {
  return "Interval [" + FormatGrouped(FMinimalValue, AGrouping) + ".." +
         FormatGrouped(FMaximalValue, AGrouping) + "]";
}

} // namespace rw
