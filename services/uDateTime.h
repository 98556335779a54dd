// Calendar times as the settings and log files store them: days since
// 1899-12-30 as a double, 0 meaning unset.
#pragma once

#include <ctime>
#include <string>

namespace rw {

using TDateTime = double;
using TFileName = std::string;

inline constexpr double UnixEpochDays = 25569.0; // 1970-01-01 as a TDateTime

// A Unix time in whole seconds, shifted to local time.
TDateTime DateTimeFromUnixLocal(time_t ASeconds);
// A TDateTime as "YYYY-MM-DD HH:MM:SS" (to the nearest second).
std::string FormatDateTimeISO(TDateTime AValue);

} // namespace rw
