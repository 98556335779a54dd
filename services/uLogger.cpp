// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uLogger.h"

#include "platform/uAscii.h"
#include "services/uExceptions.h"
#include "services/uMainTimer.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <time.h>
#include <typeinfo>

namespace rw {

namespace {

// Turns level text into a threshold, builds the enter, leave and exception lines, and stamps
// entries with the local date-time. Each helper hands its finished line to the two-argument Add;
// the version in TDateTimeLogger takes a stamp from Now and passes both to the three-argument Add,
// which a derived class supplies. None of these steps tests the threshold. Every stamp counts from
// one start pair shared by the whole process.
constexpr TMessageLevel AllLevels[] = {TMessageLevel::mlConfirmation, TMessageLevel::mlDebug,
                                       TMessageLevel::mlInformation,  TMessageLevel::mlWarning,
                                       TMessageLevel::mlError,        TMessageLevel::mlFatalError,
                                       TMessageLevel::mlNone};

// The wall clock and the main timer, read together once per process.
struct TStartPair {
  TDateTime DateTime;
  TTimeSpan TimerValue;
};

// The two clocks are read back to back, because any delay between them would shift every later
// stamp by that much.
TStartPair ReadStartPair() {
  TStartPair Result;
  Result.TimerValue = MainTimer().Value();
  timespec Now{};
  clock_gettime(CLOCK_REALTIME, &Now);
  // Date-times count in days, so the nanoseconds become a fraction of 86400 seconds.
  Result.DateTime = DateTimeFromUnixLocal(Now.tv_sec) + double(Now.tv_nsec) / 86400e9;
  return Result;
}

const TStartPair &StartPair() {
  // A local static is initialised once even when several threads arrive together.
  static const TStartPair Pair = ReadStartPair();
  return Pair;
}

} // namespace

TLogger::TLogger() {
  const char *Value = std::getenv("LoggingLevel");
  // An empty variable counts as unset and keeps mlInformation; parsing it would give mlDebug.
  if (Value != nullptr && *Value != '\0')
    SetLoggingLevel(std::string(Value));
}

void TLogger::SetLoggingLevel(const std::string &AText) {
  SetLoggingLevel(ParseLoggingLevel(AText));
}

TMessageLevel TLogger::ParseLoggingLevel(const std::string &AText) {
  // Tested before the length, so that a lone "0" gives mlNone and not mlDebug.
  if (!AText.empty() && AText[0] == '0')
    return TMessageLevel::mlNone;
  if (AText.size() < 2)
    return TMessageLevel::mlDebug;
  // "WARNING" and "warning" both become "Warning", the spelling in the name table.
  std::string Normalised(1, ToUpperAscii(AText[0]));
  for (size_t I = 1; I < AText.size(); ++I)
    Normalised += ToLowerAscii(AText[I]);
  for (TMessageLevel Level : AllLevels)
    if (Normalised == MessageLevelName(Level))
      return Level;
  return TMessageLevel::mlDebug;
}

void TLogger::LogEnter(const std::string &AName) {
  Add(">" + AName, TMessageLevel::mlDebug);
}

void TLogger::LogLeave(const std::string &AName) {
  Add("<" + AName, TMessageLevel::mlDebug);
}

void TLogger::LogException(const std::exception &AError) {
  Add(std::string(AError.what()) + " (" + ExceptionClassName(AError) + ")",
      TMessageLevel::mlFatalError);
}

bool IsLoggerFor(const TLogger *ALogger, TMessageLevel ALevel) {
  return ALogger != nullptr && ALogger->IsLoggerFor(ALevel);
}

std::string ExceptionClassName(const std::exception &AError) {
  if (const auto *Own = dynamic_cast<const Exception *>(&AError))
    return Own->ClassName();
  const char *Mangled = typeid(AError).name();
  int Status = 0;
  // The demangler allocates its result with malloc, so it must be released with free.
  std::unique_ptr<char, decltype(&std::free)> Demangled(
      abi::__cxa_demangle(Mangled, nullptr, nullptr, &Status), &std::free);
  return (Status == 0 && Demangled) ? std::string(Demangled.get()) : std::string(Mangled);
}

TDateTimeLogger::TDateTimeLogger() {
  // Fixes the start pair now and not at the first entry.
  StartPair();
}

void TDateTimeLogger::Add(const std::string &ALine, TMessageLevel ALevel) {
  Add(Now(), ALine, ALevel);
}

TDateTime TDateTimeLogger::Now() {
  const TStartPair &Start = StartPair();
  const uint64_t Frequency = MainTimer().Frequency();
  const TTimeSpan Elapsed = MainTimer().IntervalFrom(Start.TimerValue);
  // Ticks over frequency give seconds, and 86400 seconds make 1.0. Setting the system clock later
  // does not move the stamps.
  return Start.DateTime + double(Elapsed) / (double(Frequency) * 86400.0);
}

} // namespace rw
