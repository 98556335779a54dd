// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uMainTimer.h"

#include "platform/uClock.h"
#include "services/uExceptions.h"

#include <cmath>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace rw {

namespace {

using TWide = unsigned __int128;

constexpr uint64_t MaxTicks = std::numeric_limits<uint64_t>::max();
// Below this rate the counter would be coarser than the millisecond count that replaces it.
constexpr uint64_t MinPerformanceFrequency = 1000;
constexpr uint64_t TickCountFrequency = 1000;
constexpr uint64_t SecondsPerDay = 86400;

uint64_t Saturated(TWide AValue) {
  return AValue > MaxTicks ? MaxTicks : uint64_t(AValue);
}

// Tests by division before multiplying, because the seconds of a large day count times a 64-bit
// frequency can overflow even 128 bits. At 1,000,000,000 ticks a second the largest factor that
// fits is 18,446,744,073. A frequency of 0 skips the division and gives 0.
uint64_t SaturatedProduct(TWide AFactor, uint64_t AFrequency) {
  if (AFrequency != 0 && AFactor > MaxTicks / AFrequency)
    return MaxTicks;
  return uint64_t(AFactor * AFrequency);
}

// Halves go up, as everywhere durations are rounded.
uint64_t RoundedQuotient(TWide ADividend, TWide ADivisor) {
  // Adding half the divisor first does the rounding: with a divisor of 1000, 1499 gives 1 and 1500
  // gives 2.
  return Saturated((ADividend + ADivisor / 2) / ADivisor);
}

void CheckFrequency(uint64_t AFrequency) {
  if (AFrequency == 0)
    throw EInvalidOpException("Timer frequency is 0.");
}

uint64_t ReadTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  // No cycle counter to read portably; a fine-grained counter is what the
  // processor-speed estimate needs.
  return MonotonicNanoseconds();
#endif
}

} // namespace

TPerformanceCounter SystemPerformanceCounter() {
  return TPerformanceCounter{1000000000u, &MonotonicNanoseconds};
}

TMainTimer::TMainTimer(TMeasureType AMeasureType)
    : TMainTimer(AMeasureType, SystemPerformanceCounter()) {}

TMainTimer::TMainTimer(TMeasureType AMeasureType, TPerformanceCounter APerformanceCounter)
    : FPerformanceCounter(std::move(APerformanceCounter)) {
  // The counter must already be in place, as SetMeasureType looks at it. For mtNone the call
  // returns at once and the field defaults stand.
  SetMeasureType(AMeasureType);
}

// Counts taken before a change stay in the old unit and must not be converted with the new
// frequency.
void TMainTimer::SetMeasureType(TMeasureType AValue) {
  if (AValue == FMeasureType)
    return;
  // A counter without a Read function gives way too, because Value calls Read without testing it.
  if (AValue == TMeasureType::mtPerformanceCounter &&
      (FPerformanceCounter.Frequency < MinPerformanceFrequency || !FPerformanceCounter.Read))
    AValue = TMeasureType::mtGetTickCount64;
  FMeasureType = AValue;
  switch (AValue) {
  case TMeasureType::mtGetTickCount32:
  case TMeasureType::mtGetTickCount64:
    FFrequency = TickCountFrequency;
    break;
  case TMeasureType::mtPerformanceCounter:
    FFrequency = FPerformanceCounter.Frequency;
    break;
  case TMeasureType::mtNone:
  case TMeasureType::mtTSC:
    // Neither has a known rate, so conversions to seconds at this frequency raise.
    FFrequency = 0;
    break;
  }
  // Kept in step with the frequency: 1000 gives 3 digits, 1,000,000,000 gives 9.
  FPrecisionDigits = PrecisionDigitsOf(FFrequency);
}

TTimeSpan TMainTimer::Value() const {
  switch (FMeasureType) {
  case TMeasureType::mtGetTickCount32:
    // The 32-bit count wraps after 49.7 days, as its users expect.
    return static_cast<uint32_t>(MonotonicMilliseconds());
  case TMeasureType::mtGetTickCount64:
    return MonotonicMilliseconds();
  case TMeasureType::mtPerformanceCounter:
    return FPerformanceCounter.Read();
  case TMeasureType::mtTSC:
    return ReadTimeStampCounter();
  case TMeasureType::mtNone:
    break;
  }
  // Reached for mtNone, the state of a timer that was given no measure type.
  throw EInvalidOpException("Measure type is not initialized.");
}

TMainTimer &MainTimer() {
  static TMainTimer Timer(TMeasureType::mtPerformanceCounter);
  return Timer;
}

uint8_t PrecisionDigitsOf(uint64_t AFrequency) {
  uint8_t Result = 0;
  // Counts the divisions by ten: 10,000,000 takes 7, while 0 to 9 take none.
  for (; AFrequency >= 10; AFrequency /= 10)
    ++Result;
  return Result;
}

TTimeSpan TimeSpanFromMilliseconds(int64_t AMilliseconds, uint64_t AFrequency) {
  // Negative values must go before the cast to the unsigned wide type, which would turn them into
  // huge counts.
  if (AMilliseconds <= 0)
    return 0;
  return RoundedQuotient(TWide(AMilliseconds) * AFrequency, 1000);
}

TTimeSpan TimeSpanFromSeconds(int64_t ASeconds, uint64_t AFrequency) {
  return ASeconds <= 0 ? 0 : SaturatedProduct(TWide(ASeconds), AFrequency);
}

TTimeSpan TimeSpanFromFloatSeconds(double ASeconds, uint64_t AFrequency) {
  // With the default rounding mode, 0.25 seconds at 10 ticks a second is 2.5 and gives 2.
  const double Ticks = std::nearbyint(static_cast<double>(AFrequency) * ASeconds);
  if (!(Ticks > 0)) // negative, zero or NaN
    return 0;
  // 2^64 is the first double that no longer fits.
  if (Ticks >= 18446744073709551616.0)
    return MaxTicks;
  // The tests above matter because converting NaN or an out-of-range double to an integer is
  // undefined.
  return static_cast<TTimeSpan>(Ticks);
}

TTimeSpan TimeSpanFromDays(int64_t ADays, uint64_t AFrequency) {
  return ADays <= 0 ? 0 : SaturatedProduct(TWide(ADays) * SecondsPerDay, AFrequency);
}

uint64_t TimeSpanToMilliseconds(TTimeSpan ATicks, uint64_t AFrequency) {
  CheckFrequency(AFrequency);
  // Widened before multiplying: at 1,000,000,000 ticks a second the product would pass 64 bits
  // after about 213 days.
  return RoundedQuotient(TWide(ATicks) * 1000, AFrequency);
}

double TimeSpanToFloatMilliseconds(TTimeSpan ATicks, uint64_t AFrequency) {
  CheckFrequency(AFrequency);
  return static_cast<double>(ATicks) * 1000.0 / static_cast<double>(AFrequency);
}

uint64_t TimeSpanToSeconds(TTimeSpan ATicks, uint64_t AFrequency) {
  CheckFrequency(AFrequency);
  return RoundedQuotient(ATicks, AFrequency);
}

double TimeSpanToFloatSeconds(TTimeSpan ATicks, uint64_t AFrequency) {
  CheckFrequency(AFrequency);
  return static_cast<double>(ATicks) / static_cast<double>(AFrequency);
}

uint64_t TimeSpanToDays(TTimeSpan ATicks, uint64_t AFrequency) {
  CheckFrequency(AFrequency);
  // Half a day rounds up: at 1000 ticks a second, 43,200,000 ticks give 1 and one tick fewer gives
  // 0.
  return RoundedQuotient(ATicks, TWide(AFrequency) * SecondsPerDay);
}

std::string TimeSpanToText(TTimeSpan ATicks, uint64_t AFrequency) {
  CheckFrequency(AFrequency);
  std::string Result = std::to_string(ATicks / AFrequency);
  // Long division in integers keeps the digits exact; no binary fraction
  // creeps in as it would through a double.
  std::string Decimals;
  // Wide, because ten times the remainder can exceed 64 bits at a very high frequency.
  TWide Remainder = ATicks % AFrequency;
  // Each round brings out one decimal: 250 ticks at 1000 give 2, then 5, then remainder 0, so
  // "0.25". What is left after the last permitted digit is dropped.
  for (uint8_t I = PrecisionDigitsOf(AFrequency); I > 0 && Remainder != 0; --I) {
    Remainder *= 10;
    Decimals += char('0' + int(Remainder / AFrequency));
    Remainder %= AFrequency;
  }
  // Zeros can remain when digits were cut: 1 tick at 3000 yields "000", which leaves plain "0".
  while (!Decimals.empty() && Decimals.back() == '0')
    Decimals.pop_back();
  if (!Decimals.empty())
    Result += "." + Decimals;
  return Result;
}

// This and the overloads below read the main timer's frequency at each call, so they follow a
// change of its measure type.
TTimeSpan TimeSpanFromMilliseconds(int64_t AMilliseconds) {
  return TimeSpanFromMilliseconds(AMilliseconds, MainTimer().Frequency());
}

TTimeSpan TimeSpanFromSeconds(int64_t ASeconds) {
  return TimeSpanFromSeconds(ASeconds, MainTimer().Frequency());
}

TTimeSpan TimeSpanFromFloatSeconds(double ASeconds) {
  return TimeSpanFromFloatSeconds(ASeconds, MainTimer().Frequency());
}

TTimeSpan TimeSpanFromDays(int64_t ADays) {
  return TimeSpanFromDays(ADays, MainTimer().Frequency());
}

// The conversions from ticks raise when the main timer is set to a measure type whose frequency is
// 0.
uint64_t TimeSpanToMilliseconds(TTimeSpan ATicks) {
  return TimeSpanToMilliseconds(ATicks, MainTimer().Frequency());
}

double TimeSpanToFloatMilliseconds(TTimeSpan ATicks) {
  return TimeSpanToFloatMilliseconds(ATicks, MainTimer().Frequency());
}

uint64_t TimeSpanToSeconds(TTimeSpan ATicks) {
  return TimeSpanToSeconds(ATicks, MainTimer().Frequency());
}

double TimeSpanToFloatSeconds(TTimeSpan ATicks) {
  return TimeSpanToFloatSeconds(ATicks, MainTimer().Frequency());
}

uint64_t TimeSpanToDays(TTimeSpan ATicks) {
  return TimeSpanToDays(ATicks, MainTimer().Frequency());
}

std::string TimeSpanToText(TTimeSpan ATicks) {
  return TimeSpanToText(ATicks, MainTimer().Frequency());
}

} // namespace rw
