// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uTimeText.h"

#include "services/uExceptions.h"

namespace rw {

namespace {

constexpr int64_t ReadLimit = 100000000;
constexpr int64_t MinuteWeight = 60000;
constexpr int64_t HourWeight = 3600000;

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

int64_t FractionMilliseconds(std::string_view ADigits) {
  int64_t Result = 0;
  int64_t Weight = 100;
  for (char C : ADigits)
    if (IsDigit(C) && Weight > 0) {
      Result += (C - '0') * Weight;
      Weight /= 10;
    }
  return Result;
}

__extension__ typedef unsigned __int128 TWide;

} // namespace

int64_t TimeTextToMilliseconds(std::string_view AText) {
  size_t FractionStart = std::string_view::npos;
  if (AText.size() >= 2)
    FractionStart = AText.find_last_of(".,", AText.size() - 2);
  int64_t Total = 0;
  std::string_view Whole = AText;
  if (FractionStart != std::string_view::npos) {
    Total = FractionMilliseconds(AText.substr(FractionStart + 1));
    Whole = AText.substr(0, FractionStart);
  }
  // 64 bits: past a colon the weight can grow to 6e8 ms, and one more digit
  // there would no longer fit a 32-bit total.
  int64_t Weight = 1000;
  int Colons = 0;
  for (size_t I = Whole.size(); I-- > 0;) {
    const char C = Whole[I];
    if (IsDigit(C)) {
      Total += (C - '0') * Weight;
      if (Total > ReadLimit)
        break;
      if (Weight < ReadLimit)
        Weight *= 10;
    } else if (C == ':' && Colons < 3) {
      Weight = ++Colons == 1 ? MinuteWeight : HourWeight;
    }
  }
  return Total;
}

std::string TimeValueText(TTimeSpan ATicks, uint64_t AFrequency, unsigned APrecisionDigits) {
  if (AFrequency == 0)
    throw EInvalidOpException("Timer frequency is 0.");
  if (ATicks == 0)
    return "0";
  std::string Whole = std::to_string(ATicks / AFrequency);
  // Long division in integers keeps every printed digit exact.
  std::string Decimals;
  TWide Remainder = ATicks % AFrequency;
  for (unsigned I = 0; I < APrecisionDigits && Remainder != 0; ++I) {
    Remainder *= 10;
    Decimals += static_cast<char>('0' + static_cast<int>(Remainder / AFrequency));
    Remainder %= AFrequency;
  }
  while (!Decimals.empty() && Decimals.back() == '0')
    Decimals.pop_back();
  if (Whole == "0" && Decimals.empty()) // not zero, but below the last place
    return APrecisionDigits == 0 ? "0" : "0." + std::string(APrecisionDigits, '0');

  const bool Large = Whole.size() > 10; // 1e10 s and more
  // Below 1e-11 s: at least 11 zeros after the point before the first digit.
  const bool Small = Whole == "0" && Decimals.find_first_not_of('0') >= 11;
  if (!Large && !Small)
    return Decimals.empty() ? Whole : Whole + "." + Decimals;

  std::string Digits = (Whole == "0" ? std::string() : Whole) + Decimals;
  Digits.erase(0, Digits.find_first_not_of('0'));
  int64_t Exponent = -static_cast<int64_t>(Decimals.size());
  while (Digits.size() > 1 && Digits.back() == '0') {
    Digits.pop_back();
    ++Exponent;
  }
  return Digits + "e" + std::to_string(Exponent);
}

std::string TimeValueText(TTimeSpan ATicks) {
  return TimeValueText(ATicks, MainTimer().Frequency(), MainTimer().PrecisionDigits());
}

} // namespace rw
