// SPDX-License-Identifier: GPL-3.0-or-later
// Sets of whole numbers that a numeric argument accepts, and the locale's
// digit grouping with which they describe themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rw {

// How to group the digits of a number: the thousands separator and the group
// sizes in the form of localeconv's grouping (each char one group size from
// the right, the last repeated; CHAR_MAX ends grouping).
struct TDigitGrouping {
  std::string Separator;
  std::string Grouping;

  // The user's LC_NUMERIC locale, read afresh on every call.
  static TDigitGrouping User();
  // "," every three digits, as under an English locale.
  static TDigitGrouping English() { return {",", "\3"}; }
};

// A signed decimal with the digits grouped: -1,234,567.
std::string FormatGrouped(int64_t AValue, const TDigitGrouping &AGrouping);

class TNumericalSet {
public:
  virtual ~TNumericalSet() = default;
  virtual bool Contains(int64_t AValue) const = 0;
  virtual std::string Description() const = 0;
};

class TNumericalInterval : public TNumericalSet {
public:
  TNumericalInterval() = default;
  TNumericalInterval(int64_t AMinimalValue, int64_t AMaximalValue)
      : FMinimalValue(AMinimalValue), FMaximalValue(AMaximalValue) {}

  int64_t MinimalValue() const { return FMinimalValue; }
  void SetMinimalValue(int64_t AValue) { FMinimalValue = AValue; }
  int64_t MaximalValue() const { return FMaximalValue; }
  void SetMaximalValue(int64_t AValue) { FMaximalValue = AValue; }
  // The grouping used by Description(); unset means the user's locale.
  const std::optional<TDigitGrouping> &DigitGrouping() const { return FDigitGrouping; }
  void SetDigitGrouping(std::optional<TDigitGrouping> AValue) {
    FDigitGrouping = std::move(AValue);
  }

  bool Contains(int64_t AValue) const override {
    return FMinimalValue <= AValue && AValue <= FMaximalValue;
  }
  // "Interval [1..1,024]"
  std::string Description() const override;
  std::string Description(const TDigitGrouping &AGrouping) const;

private:
  int64_t FMinimalValue = INT64_MIN;
  int64_t FMaximalValue = INT64_MAX;
  std::optional<TDigitGrouping> FDigitGrouping;
};

} // namespace rw
