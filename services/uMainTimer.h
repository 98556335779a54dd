// SPDX-License-Identifier: GPL-3.0-or-later
// The program-wide high-resolution clock and the tick counts measured on it.
// Every duration (waits, time-outs, log time stamps, initialisation times) is
// a TTimeSpan of this clock's ticks and is converted through its frequency.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace rw {

enum class TMeasureType { mtNone, mtGetTickCount32, mtGetTickCount64, mtPerformanceCounter, mtTSC };

// A count of main-timer ticks. Differences wrap as unsigned 64-bit numbers.
using TTimeSpan = uint64_t;

// A high-resolution counter: ticks per second and a way to read it.
struct TPerformanceCounter {
  uint64_t Frequency = 0;
  std::function<uint64_t()> Read;
};

// The system's high-resolution counter: CLOCK_MONOTONIC in nanoseconds.
TPerformanceCounter SystemPerformanceCounter();

class TMainTimer {
public:
  explicit TMainTimer(TMeasureType AMeasureType = TMeasureType::mtNone);
  // A timer whose performance counter is APerformanceCounter instead of the
  // system's, so that tests can run a 10-MHz or 1-kHz clock and move it by hand.
  TMainTimer(TMeasureType AMeasureType, TPerformanceCounter APerformanceCounter);

  TMeasureType MeasureType() const { return FMeasureType; }
  // A performance counter slower than 1000 Hz gives way to the 64-bit tick count.
  void SetMeasureType(TMeasureType AValue);
  // Ticks per second; 0 for mtNone and for the time-stamp counter.
  uint64_t Frequency() const { return FFrequency; }
  // How many decimals of a second one tick resolves.
  uint8_t PrecisionDigits() const { return FPrecisionDigits; }

  // Raises EInvalidOpException when no measure type is set.
  TTimeSpan Value() const;
  TTimeSpan IntervalFrom(TTimeSpan AStart) const { return Value() - AStart; }

private:
  TPerformanceCounter FPerformanceCounter;
  TMeasureType FMeasureType = TMeasureType::mtNone;
  uint64_t FFrequency = 0;
  uint8_t FPrecisionDigits = 0;
};

// The main timer, on the performance counter; created on first use.
TMainTimer &MainTimer();

// The number of decimal digits of AFrequency less one.
uint8_t PrecisionDigitsOf(uint64_t AFrequency);

// Conversions at a given frequency (ticks per second). Integer results round
// halves up; results beyond the 64-bit range saturate, negative inputs give 0.
// The conversions into seconds, milliseconds, days and text raise
// EInvalidOpException for a frequency of 0.
TTimeSpan TimeSpanFromMilliseconds(int64_t AMilliseconds, uint64_t AFrequency);
TTimeSpan TimeSpanFromSeconds(int64_t ASeconds, uint64_t AFrequency);
// Rounds to the nearest tick, ties to even.
TTimeSpan TimeSpanFromFloatSeconds(double ASeconds, uint64_t AFrequency);
TTimeSpan TimeSpanFromDays(int64_t ADays, uint64_t AFrequency);
uint64_t TimeSpanToMilliseconds(TTimeSpan ATicks, uint64_t AFrequency);
double TimeSpanToFloatMilliseconds(TTimeSpan ATicks, uint64_t AFrequency);
uint64_t TimeSpanToSeconds(TTimeSpan ATicks, uint64_t AFrequency);
double TimeSpanToFloatSeconds(TTimeSpan ATicks, uint64_t AFrequency);
uint64_t TimeSpanToDays(TTimeSpan ATicks, uint64_t AFrequency);
// Seconds in plain decimal without trailing zeros and with at most
// PrecisionDigitsOf(AFrequency) decimals, further digits cut: "0.25", "1".
std::string TimeSpanToText(TTimeSpan ATicks, uint64_t AFrequency);

// The same conversions at the main timer's frequency.
TTimeSpan TimeSpanFromMilliseconds(int64_t AMilliseconds);
TTimeSpan TimeSpanFromSeconds(int64_t ASeconds);
TTimeSpan TimeSpanFromFloatSeconds(double ASeconds);
TTimeSpan TimeSpanFromDays(int64_t ADays);
uint64_t TimeSpanToMilliseconds(TTimeSpan ATicks);
double TimeSpanToFloatMilliseconds(TTimeSpan ATicks);
uint64_t TimeSpanToSeconds(TTimeSpan ATicks);
double TimeSpanToFloatSeconds(TTimeSpan ATicks);
uint64_t TimeSpanToDays(TTimeSpan ATicks);
std::string TimeSpanToText(TTimeSpan ATicks);

} // namespace rw
