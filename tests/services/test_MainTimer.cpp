// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uMainTimer.h"

#include "platform/uClock.h"
#include "services/uExceptions.h"

#include <gtest/gtest.h>

#include <limits>

namespace rw {
namespace {

constexpr uint64_t TenMHz = 10000000;
constexpr uint64_t OneGHz = 1000000000;
// The value that conversions into ticks stop at when the true result does not fit.
constexpr uint64_t MaxTicks = std::numeric_limits<uint64_t>::max();

// A performance counter that only moves when the test moves it.
class ManualClock : public ::testing::Test {
protected:
  // The lambda captures the fixture and not the number, so a timer built earlier sees later
  // changes of FNow.
  TPerformanceCounter Counter(uint64_t AFrequency) {
    return {AFrequency, [this] { return FNow; }};
  }
  uint64_t FNow = 1000;
};

TEST_F(ManualClock, PerformanceCounterGivesFrequencyAndPrecision) {
  // The precision is the number of decimal places the frequency fully resolves, the whole part of
  // its base 10 logarithm. 3579545 lies between 10^6 and 10^7, which gives 6; 10 MHz is exactly
  // 10^7 and gives 7.
  struct {
    uint64_t Frequency;
    uint8_t PrecisionDigits;
  } const Cases[] = {{TenMHz, 7}, {1000, 3}, {OneGHz, 9}, {3579545, 6}};
  for (const auto &Case : Cases) {
    TMainTimer Timer(TMeasureType::mtPerformanceCounter, Counter(Case.Frequency));
    EXPECT_EQ(Timer.MeasureType(), TMeasureType::mtPerformanceCounter);
    EXPECT_EQ(Timer.Frequency(), Case.Frequency);
    EXPECT_EQ(Timer.PrecisionDigits(), Case.PrecisionDigits);
  }
}

TEST_F(ManualClock, SlowPerformanceCounterFallsBackToTickCount) {
  // One below the limit: a counter of 1000 Hz is still accepted in the test above. After the
  // fallback the frequency and the precision are those of the tick count, and the counter passed
  // in no longer matters.
  TMainTimer Timer(TMeasureType::mtPerformanceCounter, Counter(999));
  EXPECT_EQ(Timer.MeasureType(), TMeasureType::mtGetTickCount64);
  EXPECT_EQ(Timer.Frequency(), 1000u);
  EXPECT_EQ(Timer.PrecisionDigits(), 3);
}

TEST_F(ManualClock, ValueAndIntervalFollowTheCounter) {
  TMainTimer Timer(TMeasureType::mtPerformanceCounter, Counter(TenMHz));
  const TTimeSpan Start = Timer.Value();
  EXPECT_EQ(Start, 1000u);
  // 2,500,000 ticks at 10,000,000 a second are 0.25 s, the 250 ms expected below.
  FNow += 2500000;
  EXPECT_EQ(Timer.IntervalFrom(Start), 2500000u);
  EXPECT_EQ(TimeSpanToMilliseconds(Timer.IntervalFrom(Start), Timer.Frequency()), 250u);
}

TEST(MainTimer, UninitializedTimerRefusesToRead) {
  TMainTimer Timer;
  EXPECT_EQ(Timer.MeasureType(), TMeasureType::mtNone);
  EXPECT_EQ(Timer.Frequency(), 0u);
  try {
    // With no measure type there is no clock to read, so Value raises where a 0 could pass for a
    // real reading.
    Timer.Value();
    FAIL() << "no exception";
  } catch (const EInvalidOpException &E) {
    EXPECT_STREQ(E.what(), "Measure type is not initialized.");
  }
}

TEST(MainTimer, MeasureTypesHaveTheirFrequencies) {
  struct {
    TMeasureType Type;
    uint64_t Frequency;
    uint8_t PrecisionDigits;
  } const Cases[] = {
      {TMeasureType::mtGetTickCount32, 1000, 3},
      {TMeasureType::mtGetTickCount64, 1000, 3},
      {TMeasureType::mtPerformanceCounter, OneGHz, 9},
      {TMeasureType::mtTSC, 0, 0},
      {TMeasureType::mtNone, 0, 0},
  };
  // One timer goes through all the types, so each change has to replace both the frequency and the
  // precision, also back to 0 for types that have none.
  TMainTimer Timer(TMeasureType::mtGetTickCount64);
  for (const auto &Case : Cases) {
    Timer.SetMeasureType(Case.Type);
    EXPECT_EQ(Timer.MeasureType(), Case.Type);
    EXPECT_EQ(Timer.Frequency(), Case.Frequency);
    EXPECT_EQ(Timer.PrecisionDigits(), Case.PrecisionDigits);
  }
}

TEST(MainTimer, SystemClocksReadTheMonotonicClock) {
  TMainTimer Ticks(TMeasureType::mtGetTickCount64);
  // The reading is bracketed by two direct reads of the clock. This shows that both use the same
  // clock without asking for equal values, as time may pass in between.
  const uint64_t Before = MonotonicMilliseconds();
  const TTimeSpan Reading = Ticks.Value();
  EXPECT_GE(Reading, Before);
  EXPECT_LE(Reading, MonotonicMilliseconds());

  TMainTimer Counter(TMeasureType::mtPerformanceCounter);
  const TTimeSpan First = Counter.Value();
  // Two reads in a row may fall on the same tick, so equal is allowed.
  EXPECT_GE(Counter.Value(), First);
}

TEST(MainTimer, GlobalTimerIsTheNanosecondCounter) {
  // The same object at each call, so spans taken in different places can be compared.
  EXPECT_EQ(&MainTimer(), &MainTimer());
  EXPECT_EQ(MainTimer().MeasureType(), TMeasureType::mtPerformanceCounter);
  EXPECT_EQ(MainTimer().Frequency(), OneGHz);
  EXPECT_EQ(MainTimer().PrecisionDigits(), 9);
  // Without a frequency the global timer's is used: 0.25 s at 1 GHz is 250,000,000 ticks.
  EXPECT_EQ(TimeSpanFromMilliseconds(250), 250000000u);
  EXPECT_EQ(TimeSpanToText(1500000000), "1.5");
}

TEST(TimeSpan, ConvertsIntoTicks) {
  // Whole numbers round halves up: 500 ms at 3 Hz are 1.5 ticks and give 2, 167 ms are 0.501 and
  // give 1. Floating-point seconds round a tie to the even number, so 0.5 gives 0 and 2.5 gives 2.
  // Negative input and NaN give 0, and a result too large for 64 bits gives MaxTicks. The 100000
  // days are 8.64 * 10^18 ticks, which still fit and must come out exactly.
  struct {
    const char *Name;
    TTimeSpan Result;
    TTimeSpan Expected;
  } const Cases[] = {
      {"250 ms at 10 MHz", TimeSpanFromMilliseconds(250, TenMHz), 2500000},
      {"250 ms at 1 kHz", TimeSpanFromMilliseconds(250, 1000), 250},
      {"1 ms at 3 Hz rounds down", TimeSpanFromMilliseconds(1, 3), 0},
      {"167 ms at 3 Hz rounds up", TimeSpanFromMilliseconds(167, 3), 1},
      {"500 ms at 3 Hz: half goes up", TimeSpanFromMilliseconds(500, 3), 2},
      {"negative ms", TimeSpanFromMilliseconds(-5, TenMHz), 0},
      {"2 s at 10 MHz", TimeSpanFromSeconds(2, TenMHz), 20000000},
      {"negative s", TimeSpanFromSeconds(-1, TenMHz), 0},
      {"0.25 s at 10 MHz", TimeSpanFromFloatSeconds(0.25, TenMHz), 2500000},
      {"0.5 s at 1 Hz: tie to even", TimeSpanFromFloatSeconds(0.5, 1), 0},
      {"1.5 s at 1 Hz: tie to even", TimeSpanFromFloatSeconds(1.5, 1), 2},
      {"2.5 s at 1 Hz: tie to even", TimeSpanFromFloatSeconds(2.5, 1), 2},
      {"negative float s", TimeSpanFromFloatSeconds(-0.25, TenMHz), 0},
      {"NaN s", TimeSpanFromFloatSeconds(std::numeric_limits<double>::quiet_NaN(), TenMHz), 0},
      {"1 day at 10 MHz", TimeSpanFromDays(1, TenMHz), 864000000000},
      // Products far beyond 64 bits neither wrap nor overflow.
      {"10^12 ms at 1 GHz", TimeSpanFromMilliseconds(1000000000000, OneGHz), 1000000000000000000},
      {"max ms at 1 GHz", TimeSpanFromMilliseconds(INT64_MAX, OneGHz), MaxTicks},
      {"max s at 1 GHz", TimeSpanFromSeconds(INT64_MAX, OneGHz), MaxTicks},
      {"1e30 s at 1 GHz", TimeSpanFromFloatSeconds(1e30, OneGHz), MaxTicks},
      {"max days at max frequency", TimeSpanFromDays(INT64_MAX, MaxTicks), MaxTicks},
      {"100000 days at 1 GHz", TimeSpanFromDays(100000, OneGHz), 8640000000000000000u},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(Case.Result, Case.Expected) << Case.Name;
}

TEST(TimeSpan, ConvertsFromTicksRoundingHalvesUp) {
  // Milliseconds are ticks * 1000 / frequency: 5000 at 10 MHz are 0.5 and go up to 1, 4999 are
  // 0.4999 and give 0. The largest tick count at 1 GHz is about 18446744073.7 s, hence 18446744074
  // s, or 213503.98 days and so 213504. At 1 Hz the factor 1000 no longer fits, and the result
  // stops at MaxTicks.
  struct {
    const char *Name;
    uint64_t Result;
    uint64_t Expected;
  } const Cases[] = {
      {"2,500,000 ticks at 10 MHz in ms", TimeSpanToMilliseconds(2500000, TenMHz), 250},
      {"half a ms goes up", TimeSpanToMilliseconds(5000, TenMHz), 1},
      {"just under half a ms", TimeSpanToMilliseconds(4999, TenMHz), 0},
      {"250 ticks at 1 kHz in ms", TimeSpanToMilliseconds(250, 1000), 250},
      {"0.5 s is one whole second", TimeSpanToSeconds(5000000, TenMHz), 1},
      {"0.49 s is none", TimeSpanToSeconds(4900000, TenMHz), 0},
      {"1.5 s at 1 kHz", TimeSpanToSeconds(1500, 1000), 2},
      {"half a day is one day", TimeSpanToDays(432000000000, TenMHz), 1},
      {"just under half a day", TimeSpanToDays(431999999999, TenMHz), 0},
      // ticks * 1000 and ticks + half the frequency both exceed 64 bits here.
      {"max ticks at 1 GHz in ms", TimeSpanToMilliseconds(MaxTicks, OneGHz), 18446744073710},
      {"max ticks at 1 GHz in s", TimeSpanToSeconds(MaxTicks, OneGHz), 18446744074},
      {"max ticks at max frequency in s", TimeSpanToSeconds(MaxTicks, MaxTicks), 1},
      {"max ticks at 1 GHz in days", TimeSpanToDays(MaxTicks, OneGHz), 213504},
      {"max ticks at 1 Hz in ms saturate", TimeSpanToMilliseconds(MaxTicks, 1), MaxTicks},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(Case.Result, Case.Expected) << Case.Name;
}

TEST(TimeSpan, ConvertsToFloatingPoint) {
  EXPECT_DOUBLE_EQ(TimeSpanToFloatMilliseconds(2500000, TenMHz), 250.0);
  // One tick at 10 MHz is a ten-thousandth of a millisecond; the whole-number conversion would
  // round it to 0.
  EXPECT_DOUBLE_EQ(TimeSpanToFloatMilliseconds(1, TenMHz), 0.0001);
  EXPECT_DOUBLE_EQ(TimeSpanToFloatSeconds(2500000, TenMHz), 0.25);
  EXPECT_DOUBLE_EQ(TimeSpanToFloatSeconds(3, 2), 1.5);
}

TEST(TimeSpan, TextIsExactDecimalSecondsCutAtPrecision) {
  // The fraction gets as many digits as the frequency's precision, and trailing zeros are dropped,
  // with the point if nothing is left. 1789772 of 3579545 is 0.49999986, cut after 6 digits to
  // 0.499999. At 3 Hz the precision is 0, so 2 ticks give "0". The highest frequency allows 19
  // digits, too many for a double.
  struct {
    TTimeSpan Ticks;
    uint64_t Frequency;
    const char *Text;
  } const Cases[] = {
      {2500000, TenMHz, "0.25"},
      {10000000, TenMHz, "1"},
      {0, TenMHz, "0"},
      {1, TenMHz, "0.0000001"},
      {15000000, TenMHz, "1.5"},
      {1, OneGHz, "0.000000001"},
      {1234, 1000, "1.234"},
      {100, 1000, "0.1"},
      // A double would make 0.3 from 3,000,000 ticks into 0.29999999999999998.
      {3000000, TenMHz, "0.3"},
      // Digits beyond the precision are cut, not rounded.
      {1789772, 3579545, "0.499999"},
      {2, 3, "0"},
      {MaxTicks, OneGHz, "18446744073.709551615"},
      {MaxTicks, MaxTicks, "1"},
      {MaxTicks - 1, MaxTicks, "0.9999999999999999999"},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(TimeSpanToText(Case.Ticks, Case.Frequency), Case.Text)
        << Case.Ticks << " at " << Case.Frequency;
}

TEST(TimeSpan, ConversionsByZeroFrequencyRaise) {
  // Conversions from ticks divide by the frequency, so 0 has to raise, in the floating-point
  // versions too, where a plain division would quietly give infinity.
  EXPECT_THROW(TimeSpanToMilliseconds(1, 0), EInvalidOpException);
  EXPECT_THROW(TimeSpanToFloatMilliseconds(1, 0), EInvalidOpException);
  EXPECT_THROW(TimeSpanToSeconds(1, 0), EInvalidOpException);
  EXPECT_THROW(TimeSpanToFloatSeconds(1, 0), EInvalidOpException);
  EXPECT_THROW(TimeSpanToDays(1, 0), EInvalidOpException);
  EXPECT_THROW(TimeSpanToText(1, 0), EInvalidOpException);
  // The other direction multiplies, so a frequency of 0 simply gives 0 ticks.
  EXPECT_EQ(TimeSpanFromSeconds(5, 0), 0u);
}

} // namespace
} // namespace rw
