#include "services/uDateTime.h"

#include <cmath>
#include <cstdio>

namespace rw {

TDateTime DateTimeFromUnixLocal(time_t ASeconds) {
  struct tm Local;
  if (localtime_r(&ASeconds, &Local) == nullptr)
    return UnixEpochDays + double(ASeconds) / 86400.0;
  // tm_gmtoff folds in the time zone and daylight saving of that instant.
  long long LocalSeconds = (long long)ASeconds + Local.tm_gmtoff;
  return UnixEpochDays + double(LocalSeconds) / 86400.0;
}

std::string FormatDateTimeISO(TDateTime AValue) {
  // Work in whole seconds since the epoch of the day count, in "UTC" terms:
  // the value is already local time.
  long long Seconds = std::llround((AValue - UnixEpochDays) * 86400.0);
  time_t T = (time_t)Seconds;
  struct tm Parts;
  if (gmtime_r(&T, &Parts) == nullptr)
    return std::string();
  char Buffer[96];
  std::snprintf(Buffer, sizeof(Buffer), "%04d-%02d-%02d %02d:%02d:%02d", Parts.tm_year + 1900,
                Parts.tm_mon + 1, Parts.tm_mday, Parts.tm_hour, Parts.tm_min, Parts.tm_sec);
  return Buffer;
}

} // namespace rw
