// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uNumberExpression.h"

#include "options/uNumericalInterval.h"
#include "services/uText.h"

#include <clocale>
#include <cmath>
#include <limits>

namespace rw {

// An 80-bit or wider long double holds every 64-bit whole number exactly, so
// sums and products that stay within 64 bits come out exact.
static_assert(std::numeric_limits<long double>::digits >= 64);

TNumberSeparators TNumberSeparators::User() {
  TNumberSeparators Result;
  // Digits are grouped as the interval's own text shows them.
  Result.Thousands = TDigitGrouping::User().Separator;
  if (const lconv *Conventions = localeconv(); Conventions != nullptr &&
                                               Conventions->decimal_point != nullptr &&
                                               *Conventions->decimal_point != '\0')
    Result.Decimal = Conventions->decimal_point;
  return Result;
}

namespace {

// 2^63: every value must stay below it in magnitude (and -2^63 itself).
constexpr long double Limit = 9223372036854775808.0L;

enum class TFault { fNone, fSyntax, fOverflow, fDivision };

class TExpressionParser {
public:
  TExpressionParser(std::string_view AText, const TNumberSeparators &ASeparators)
      : FText(AText), FSeparators(ASeparators) {}

  TNumberReading Read() {
    long double Value = Sum();
    SkipSpaces();
    if (FFault == TFault::fNone && FPos != FText.size())
      FFault = TFault::fSyntax;
    if (FFault == TFault::fNone) {
      Value = std::round(Value);
      Check(Value);
    }
    const std::string Quoted = QuotedStr(std::string(FText));
    switch (FFault) {
    case TFault::fNone:
      return {static_cast<int64_t>(Value), {}};
    case TFault::fOverflow:
      return {std::nullopt, Quoted + " goes beyond a 64-bit number"};
    case TFault::fDivision:
      return {std::nullopt, Quoted + " divides by zero"};
    case TFault::fSyntax:
      break;
    }
    return {std::nullopt, Quoted + " is not a valid integer value"};
  }

private:
  long double Sum() {
    long double Value = Product();
    while (FFault == TFault::fNone) {
      if (Take("+"))
        Value = Check(Value + Product());
      else if (Take("-"))
        Value = Check(Value - Product());
      else
        break;
    }
    return Value;
  }

  long double Product() {
    long double Value = Factor();
    while (FFault == TFault::fNone) {
      if (Take("*")) {
        Value = Check(Value * Factor());
      } else if (Take("/")) {
        const long double Divisor = Factor();
        if (FFault == TFault::fNone && Divisor == 0)
          FFault = TFault::fDivision;
        else if (FFault == TFault::fNone)
          Value = Check(Value / Divisor);
      } else {
        break;
      }
    }
    return Value;
  }

  long double Factor() {
    if (FFault != TFault::fNone)
      return 0;
    if (Take("+"))
      return Factor();
    if (Take("-"))
      return Check(-Factor());
    if (Take("(")) {
      const long double Value = Sum();
      if (FFault == TFault::fNone && !Take(")"))
        FFault = TFault::fSyntax;
      return Value;
    }
    return Number();
  }

  long double Number() {
    SkipSpaces();
    long double Value = 0;
    bool Digits = false;
    while (FFault == TFault::fNone) {
      if (IsDigit()) {
        // 2^63 itself is allowed here: the sign in front may make it fit.
        Value = Value * 10 + (FText[FPos++] - '0');
        if (Value > Limit)
          FFault = TFault::fOverflow;
        Digits = true;
      } else if (Digits && Separator(FSeparators.Thousands) && IsDigit(FSeparators.Thousands)) {
        FPos += FSeparators.Thousands.size();
      } else {
        break;
      }
    }
    if (Separator(FSeparators.Decimal) && IsDigit(FSeparators.Decimal)) {
      FPos += FSeparators.Decimal.size();
      long double Scale = 1;
      for (; IsDigit(); ++FPos) {
        Scale /= 10;
        Value += Scale * (FText[FPos] - '0');
      }
      Digits = true;
    }
    if (!Digits && FFault == TFault::fNone)
      FFault = TFault::fSyntax;
    return Value;
  }

  long double Check(long double AValue) {
    if (FFault == TFault::fNone && (AValue >= Limit || AValue < -Limit))
      FFault = TFault::fOverflow;
    return AValue;
  }

  bool IsDigit(std::string_view ASkip = {}) const {
    const size_t At = FPos + ASkip.size();
    return At < FText.size() && FText[At] >= '0' && FText[At] <= '9';
  }

  bool Separator(const std::string &ASeparator) const {
    return !ASeparator.empty() && FText.substr(FPos, ASeparator.size()) == ASeparator;
  }

  void SkipSpaces() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t'))
      ++FPos;
  }

  bool Take(std::string_view AToken) {
    SkipSpaces();
    if (FText.substr(FPos, AToken.size()) != AToken)
      return false;
    FPos += AToken.size();
    return true;
  }

  std::string_view FText;
  const TNumberSeparators &FSeparators;
  size_t FPos = 0;
  TFault FFault = TFault::fNone;
};

} // namespace

TNumberReading ReadNumberExpression(std::string_view AText, const TNumberSeparators &ASeparators) {
  return TExpressionParser(AText, ASeparators).Read();
}

} // namespace rw
