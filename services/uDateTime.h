// SPDX-License-Identifier: GPL-3.0-or-later
// Calendar times as the settings and log files store them: days since
// 1899-12-30 as a double, 0 meaning unset. The one calendar of the program:
// proleptic Gregorian, from day numbers to dates and back.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace rw {

using TDateTime = double;
using TFileName = std::string;

inline constexpr double UnixEpochDays = 25569.0; // 1970-01-01 as a TDateTime

// A Unix time in whole seconds, shifted to local time.
TDateTime DateTimeFromUnixLocal(time_t ASeconds);
// A TDateTime as "YYYY-MM-DD HH:MM:SS" (to the nearest second).
std::string FormatDateTimeISO(TDateTime AValue);
// A local TDateTime as the UTC instant it names, "YYYY-MM-DDTHH:MM:SSZ", so
// that the text is the same in every time zone; "" for 0 (unset).
std::string FormatLocalDateTimeAsUtc(TDateTime AValue);
// A Unix time as "YYYY-MM-DDTHH:MM:SSZ".
std::string FormatUnixTimeUtc(time_t ASeconds);

// --- Day numbers and dates -------------------------------------------------

struct TCivilDate {
  int64_t Year = 0;
  unsigned Month = 0;
  unsigned Day = 0;
};

// Days since 1899-12-30 of a date.
int64_t DaysFromCivil(int64_t AYear, unsigned AMonth, unsigned ADay);
TCivilDate CivilFromDays(int64_t ADays);
bool IsLeapYear(int64_t AYear);

// --- Dates and times as text -------------------------------------------------
// "YYYY-MM-DD", "HH:MM:SS[.mmm]" (the fraction without trailing zeros) and
// the two joined by a blank. Only dates from 0001-01-01 to 9999-12-31 are
// written; others, and a date of 0, give an empty text.
std::string FormatDate(TDateTime AValue);
std::string FormatTime(TDateTime AValue);
std::string FormatDateTime(TDateTime AValue);
// "Y-M-D" with a year of 1 to 4 digits; "H:M", "H:M:S" or "H:M:S.f" with 1 to
// 3 digits of fraction; blanks around them allowed. 0 for anything else.
TDateTime ParseDate(std::string_view AText);
TDateTime ParseTime(std::string_view AText);
// A date, and a time after the first blank; an unreadable part counts as 0.
TDateTime ParseDateTime(std::string_view AText);

} // namespace rw
