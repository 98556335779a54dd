// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uDateTime.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rw {

namespace {

constexpr int64_t MSecsPerDay = 86400000;
// 0001-01-01 and 9999-12-31 as day numbers; outside them no date is written.
constexpr int64_t MinDate = -693593;
constexpr int64_t MaxDate = 2958465;

// Splits a date-time into its day and its time of day in whole milliseconds.
// Days before 1899-12-30 count their time of day forward from the start of
// the day, as the time part of such values is taken positive. The time is
// cut, never rounded up (23:59:59.9997 stays on its day); the few units of
// slack absorb the error of the multiplication, so that a time read back
// from its text gives that text again.
bool SplitDateTime(TDateTime AValue, int64_t &ADays, int64_t &AMSecs) {
  if (!(std::fabs(AValue) < 1e8))
    return false;
  const double Scaled = std::fabs(AValue) * static_cast<double>(MSecsPerDay);
  const auto Whole = static_cast<int64_t>(std::floor(Scaled * (1 + 4 * DBL_EPSILON)));
  const int64_t Total = AValue < 0 ? -Whole : Whole;
  ADays = Total / MSecsPerDay;
  AMSecs = std::abs(Total % MSecsPerDay);
  return ADays >= MinDate && ADays <= MaxDate;
}

TDateTime ComposeDateTime(TDateTime ADate, TDateTime ATime) {
  return ADate < 0 ? ADate - ATime : ADate + ATime;
}

std::string_view TrimmedBlanks(std::string_view AText) {
  while (!AText.empty() && (AText.front() == ' ' || AText.front() == '\t'))
    AText.remove_prefix(1);
  while (!AText.empty() && (AText.back() == ' ' || AText.back() == '\t'))
    AText.remove_suffix(1);
  return AText;
}

// Reads 1 to AMaxDigits decimal digits.
bool ReadDigits(std::string_view &AText, size_t AMaxDigits, unsigned &AValue,
                size_t *ACount = nullptr) {
  size_t Count = 0;
  AValue = 0;
  while (Count < AMaxDigits && Count < AText.size() && AText[Count] >= '0' && AText[Count] <= '9')
    AValue = AValue * 10 + static_cast<unsigned>(AText[Count++] - '0');
  AText.remove_prefix(Count);
  if (ACount)
    *ACount = Count;
  return Count > 0;
}

bool ReadChar(std::string_view &AText, char AChar) {
  if (AText.empty() || AText.front() != AChar)
    return false;
  AText.remove_prefix(1);
  return true;
}

} // namespace

TDateTime DateTimeFromUnixLocal(time_t ASeconds) {
  struct tm Local;
  if (localtime_r(&ASeconds, &Local) == nullptr)
    return UnixEpochDays + double(ASeconds) / 86400.0;
  // tm_gmtoff folds in the time zone and daylight saving of that instant.
  long long LocalSeconds = (long long)ASeconds + Local.tm_gmtoff;
  return UnixEpochDays + double(LocalSeconds) / 86400.0;
}

namespace {

// ASeconds since the epoch as the calendar date and time of UTC: "YYYY-MM-DD"
// + ASeparator + "HH:MM:SS" + ASuffix.
std::string FormatEpochSeconds(time_t ASeconds, char ASeparator, const char *ASuffix) {
  struct tm Parts;
  if (gmtime_r(&ASeconds, &Parts) == nullptr)
    return std::string();
  char Buffer[96];
  std::snprintf(Buffer, sizeof(Buffer), "%04d-%02d-%02d%c%02d:%02d:%02d%s", Parts.tm_year + 1900,
                Parts.tm_mon + 1, Parts.tm_mday, ASeparator, Parts.tm_hour, Parts.tm_min,
                Parts.tm_sec, ASuffix);
  return Buffer;
}

} // namespace

std::string FormatDateTimeISO(TDateTime AValue) {
  // Work in whole seconds since the epoch of the day count, in "UTC" terms:
  // the value is already local time.
  return FormatEpochSeconds(time_t(std::llround((AValue - UnixEpochDays) * 86400.0)), ' ', "");
}

std::string FormatLocalDateTimeAsUtc(TDateTime AValue) {
  if (AValue == 0)
    return std::string();
  const time_t LocalSeconds = time_t(std::llround((AValue - UnixEpochDays) * 86400.0));
  struct tm Parts;
  if (gmtime_r(&LocalSeconds, &Parts) == nullptr)
    return std::string();
  // The wall-clock time back to its instant: mktime knows the zone's rules
  // for that day, daylight saving included.
  Parts.tm_isdst = -1;
  const time_t Instant = mktime(&Parts);
  return Instant == time_t(-1) ? std::string() : FormatUnixTimeUtc(Instant);
}

std::string FormatUnixTimeUtc(time_t ASeconds) {
  return FormatEpochSeconds(ASeconds, 'T', "Z");
}

// --- Day numbers and dates -------------------------------------------------

int64_t DaysFromCivil(int64_t AYear, unsigned AMonth, unsigned ADay) {
  AYear -= AMonth <= 2;
  const int64_t Era = (AYear >= 0 ? AYear : AYear - 399) / 400;
  const auto YearOfEra = static_cast<unsigned>(AYear - Era * 400);
  const unsigned DayOfYear = (153 * (AMonth + (AMonth > 2 ? -3 : 9)) + 2) / 5 + ADay - 1;
  const unsigned DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + static_cast<int64_t>(DayOfEra) - 719468 + 25569;
}

TCivilDate CivilFromDays(int64_t ADays) {
  const int64_t Z = ADays - 25569 + 719468;
  const int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const auto DayOfEra = static_cast<unsigned>(Z - Era * 146097);
  const unsigned YearOfEra =
      (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const unsigned DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  const unsigned MonthIndex = (5 * DayOfYear + 2) / 153;
  TCivilDate Date;
  Date.Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
  Date.Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
  Date.Year = static_cast<int64_t>(YearOfEra) + Era * 400 + (Date.Month <= 2);
  return Date;
}

bool IsLeapYear(int64_t AYear) {
  return AYear % 4 == 0 && (AYear % 100 != 0 || AYear % 400 == 0);
}

// --- Dates and times as text -------------------------------------------------

std::string FormatDate(TDateTime AValue) {
  int64_t Days, MSecs;
  if (AValue == 0 || !SplitDateTime(AValue, Days, MSecs))
    return std::string();
  const TCivilDate Date = CivilFromDays(Days);
  char Buffer[32];
  std::snprintf(Buffer, sizeof(Buffer), "%04lld-%02u-%02u", static_cast<long long>(Date.Year),
                Date.Month, Date.Day);
  return Buffer;
}

std::string FormatTime(TDateTime AValue) {
  int64_t Days, MSecs;
  if (!SplitDateTime(AValue, Days, MSecs))
    return std::string();
  char Buffer[32];
  const auto Seconds = static_cast<unsigned>(MSecs / 1000);
  std::snprintf(Buffer, sizeof(Buffer), "%02u:%02u:%02u", Seconds / 3600, Seconds / 60 % 60,
                Seconds % 60);
  std::string Text = Buffer;
  if (const auto Milli = static_cast<unsigned>(MSecs % 1000); Milli != 0) {
    std::snprintf(Buffer, sizeof(Buffer), ".%03u", Milli);
    Text += Buffer;
    while (Text.back() == '0')
      Text.pop_back();
  }
  return Text;
}

std::string FormatDateTime(TDateTime AValue) {
  const std::string Date = FormatDate(AValue);
  return Date.empty() ? Date : Date + " " + FormatTime(AValue);
}

TDateTime ParseDate(std::string_view AText) {
  AText = TrimmedBlanks(AText);
  unsigned Year, Month, Day;
  if (!ReadDigits(AText, 4, Year) || !ReadChar(AText, '-') || !ReadDigits(AText, 2, Month) ||
      !ReadChar(AText, '-') || !ReadDigits(AText, 2, Day) || !AText.empty())
    return 0;
  static constexpr unsigned MonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Year < 1 || Month < 1 || Month > 12 || Day < 1 ||
      Day > MonthDays[Month - 1] + (Month == 2 && IsLeapYear(Year)))
    return 0;
  return static_cast<TDateTime>(DaysFromCivil(Year, Month, Day));
}

TDateTime ParseTime(std::string_view AText) {
  AText = TrimmedBlanks(AText);
  unsigned Hours, Minutes, Seconds = 0, Milli = 0;
  if (!ReadDigits(AText, 2, Hours) || !ReadChar(AText, ':') || !ReadDigits(AText, 2, Minutes))
    return 0;
  if (ReadChar(AText, ':')) {
    if (!ReadDigits(AText, 2, Seconds))
      return 0;
    if (ReadChar(AText, '.')) {
      size_t Count = 0;
      if (!ReadDigits(AText, 3, Milli, &Count))
        return 0;
      for (; Count < 3; ++Count)
        Milli *= 10;
    }
  }
  if (!AText.empty() || Hours > 23 || Minutes > 59 || Seconds > 59)
    return 0;
  const int64_t MSecs = ((int64_t(Hours) * 60 + Minutes) * 60 + Seconds) * 1000 + Milli;
  return static_cast<double>(MSecs) / static_cast<double>(MSecsPerDay);
}

TDateTime ParseDateTime(std::string_view AText) {
  const size_t Blank = AText.find(' ');
  const TDateTime Date = ParseDate(AText.substr(0, Blank));
  const TDateTime Time = Blank == std::string_view::npos ? 0 : ParseTime(AText.substr(Blank + 1));
  return ComposeDateTime(Date, Time);
}

} // namespace rw
