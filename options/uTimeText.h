// SPDX-License-Identifier: GPL-3.0-or-later
// Time texts of the time argument: a typed time of day or duration read into
// milliseconds, and a tick count written as seconds.
#pragma once

#include "services/uMainTimer.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace rw {

// Milliseconds of a time text such as "0.25", "90", "1:30" or "1:00:00".
// The rightmost "." or "," before the last character starts the fraction
// (100, 10 and 1 ms per digit). The rest is read from the right: seconds
// until the first ":", minutes until the second, hours after it; characters
// other than digits are skipped. Reading stops once the total passes
// 100,000,000 ms, so the result never exceeds about 5.5e9.
int64_t TimeTextToMilliseconds(std::string_view AText);

// Seconds of a tick count at AFrequency ticks per second, in plain decimal
// with "." and at most APrecisionDigits decimals, further digits cut: "1.5",
// "0". A value too small for the decimals reads "0.000"; values of 1e10 s and
// more or below 1e-11 s are written as digits and a power of ten: "15e-13".
// Raises EInvalidOpException for a frequency of 0.
std::string TimeValueText(TTimeSpan ATicks, uint64_t AFrequency, unsigned APrecisionDigits);
// The same on the main timer.
std::string TimeValueText(TTimeSpan ATicks);

} // namespace rw
