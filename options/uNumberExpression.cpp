// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uNumberExpression.h"

#include "options/uNumericalInterval.h"
#include "services/uText.h"

#include <clocale>
#include <cmath>
#include <cstdint>

namespace rw {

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
constexpr uint64_t Limit = uint64_t(1) << 63;

enum class TFault { fNone, fSyntax, fOverflow, fDivision };

// A value as sign, whole part and fraction: the whole part is exact in
// 64 bits on every processor (whatever its long double), and every step
// that would pass 64 bits is caught by the overflow builtins, not wrapped.
// The magnitude is unsigned so that 2^63 fits: a literal may be that large
// while a minus in front can still make it fit.
struct TValue {
  bool Negative = false;
  uint64_t Whole = 0;
  double Fraction = 0; // in [0, 1)

  bool Zero() const { return Whole == 0 && Fraction == 0; }
  // Magnitude of this below that of AOther.
  bool Below(const TValue &AOther) const {
    return Whole != AOther.Whole ? Whole < AOther.Whole : Fraction < AOther.Fraction;
  }
};

class TExpressionParser {
public:
  TExpressionParser(std::string_view AText, const TNumberSeparators &ASeparators)
      : FText(AText), FSeparators(ASeparators) {}

  TNumberReading Read() {
    TValue Value = Sum();
    SkipSpaces();
    if (FFault == TFault::fNone && FPos != FText.size())
      FFault = TFault::fSyntax;
    if (FFault == TFault::fNone) {
      // Halves away from zero.
      if (Value.Fraction >= 0.5 && __builtin_add_overflow(Value.Whole, 1, &Value.Whole))
        FFault = TFault::fOverflow;
      Value.Fraction = 0;
      Check(Value);
    }
    const std::string Quoted = QuotedStr(std::string(FText));
    switch (FFault) {
    case TFault::fNone:
      return {Value.Negative ? int64_t(0 - Value.Whole) : int64_t(Value.Whole), {}};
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
  TValue Sum() {
    TValue Value = Product();
    while (FFault == TFault::fNone) {
      if (Take("+"))
        Value = Check(Add(Value, Product()));
      else if (Take("-"))
        Value = Check(Add(Value, Negated(Product())));
      else
        break;
    }
    return Value;
  }

  TValue Product() {
    TValue Value = Factor();
    while (FFault == TFault::fNone) {
      if (Take("*")) {
        Value = Check(Multiply(Value, Factor()));
      } else if (Take("/")) {
        const TValue Divisor = Factor();
        if (FFault == TFault::fNone && Divisor.Zero())
          FFault = TFault::fDivision;
        else if (FFault == TFault::fNone)
          Value = Check(Divide(Value, Divisor));
      } else {
        break;
      }
    }
    return Value;
  }

  TValue Factor() {
    if (FFault != TFault::fNone)
      return {};
    if (Take("+"))
      return Factor();
    if (Take("-"))
      return Check(Negated(Factor()));
    if (Take("(")) {
      const TValue Value = Sum();
      if (FFault == TFault::fNone && !Take(")"))
        FFault = TFault::fSyntax;
      return Value;
    }
    return Number();
  }

  TValue Number() {
    SkipSpaces();
    TValue Value;
    bool Digits = false;
    while (FFault == TFault::fNone) {
      if (IsDigit()) {
        // 2^63 itself is allowed here: the sign in front may make it fit.
        if (__builtin_mul_overflow(Value.Whole, 10, &Value.Whole) ||
            __builtin_add_overflow(Value.Whole, unsigned(FText[FPos] - '0'), &Value.Whole) ||
            Value.Whole > Limit)
          FFault = TFault::fOverflow;
        ++FPos;
        Digits = true;
      } else if (Digits && Separator(FSeparators.Thousands) && IsDigit(FSeparators.Thousands)) {
        FPos += FSeparators.Thousands.size();
      } else {
        break;
      }
    }
    if (Separator(FSeparators.Decimal) && IsDigit(FSeparators.Decimal)) {
      FPos += FSeparators.Decimal.size();
      double Scale = 1;
      for (; IsDigit(); ++FPos) {
        Scale /= 10;
        Value.Fraction += Scale * (FText[FPos] - '0');
      }
      if (Value.Fraction >= 1) // ".9999..." past what a double tells apart from 1
        Value = Carried(Value.Whole, 1);
      Digits = true;
    }
    if (!Digits && FFault == TFault::fNone)
      FFault = TFault::fSyntax;
    return Value;
  }

  static TValue Negated(TValue AValue) {
    AValue.Negative = !AValue.Negative;
    return Normalized(AValue);
  }

  // Zero has no sign.
  static TValue Normalized(TValue AValue) {
    if (AValue.Zero())
      AValue.Negative = false;
    return AValue;
  }

  // AWhole + AMore (AMore >= 0, a fraction of it included) as a value.
  TValue Carried(uint64_t AWhole, double AMore) {
    TValue Result;
    const double MoreWhole = std::floor(AMore);
    Result.Fraction = AMore - MoreWhole;
    if (MoreWhole >= 18446744073709551616.0 ||
        __builtin_add_overflow(AWhole, uint64_t(MoreWhole), &Result.Whole))
      FFault = TFault::fOverflow;
    return Result;
  }

  TValue Add(const TValue &ALeft, const TValue &ARight) {
    TValue Result;
    if (ALeft.Negative == ARight.Negative) {
      if (__builtin_add_overflow(ALeft.Whole, ARight.Whole, &Result.Whole))
        FFault = TFault::fOverflow;
      Result = Carried(Result.Whole, ALeft.Fraction + ARight.Fraction);
      Result.Negative = ALeft.Negative;
    } else {
      // The smaller magnitude from the larger one, which gives the sign.
      const bool LeftBelow = ALeft.Below(ARight);
      const TValue &Larger = LeftBelow ? ARight : ALeft;
      const TValue &Smaller = LeftBelow ? ALeft : ARight;
      Result.Whole = Larger.Whole - Smaller.Whole;
      Result.Fraction = Larger.Fraction - Smaller.Fraction;
      if (Result.Fraction < 0) {
        Result.Fraction += 1;
        --Result.Whole;
      }
      Result.Negative = Larger.Negative;
    }
    return Normalized(Result);
  }

  TValue Multiply(const TValue &ALeft, const TValue &ARight) {
    uint64_t Whole = 0;
    if (__builtin_mul_overflow(ALeft.Whole, ARight.Whole, &Whole))
      FFault = TFault::fOverflow;
    // What the fractions add: the whole part times the other's fraction
    // may be large, the product of the fractions is below one.
    const double More = double(ALeft.Whole) * ARight.Fraction +
                        ALeft.Fraction * double(ARight.Whole) + ALeft.Fraction * ARight.Fraction;
    TValue Result = Carried(Whole, More);
    Result.Negative = ALeft.Negative != ARight.Negative;
    return Normalized(Result);
  }

  TValue Divide(const TValue &ALeft, const TValue &ARight) {
    TValue Result;
    if (ALeft.Fraction == 0 && ARight.Fraction == 0) {
      Result.Whole = ALeft.Whole / ARight.Whole;
      Result.Fraction = double(ALeft.Whole % ARight.Whole) / double(ARight.Whole);
    } else {
      Result = Carried(0, (double(ALeft.Whole) + ALeft.Fraction) /
                              (double(ARight.Whole) + ARight.Fraction));
    }
    Result.Negative = ALeft.Negative != ARight.Negative;
    return Normalized(Result);
  }

  // Every value stays within a signed 64-bit number: -2^63 <= value < 2^63.
  TValue Check(const TValue &AValue) {
    const bool Fits = AValue.Negative
                          ? AValue.Whole < Limit || (AValue.Whole == Limit && AValue.Fraction == 0)
                          : AValue.Whole < Limit;
    if (FFault == TFault::fNone && !Fits)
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
