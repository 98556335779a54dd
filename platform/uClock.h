// SPDX-License-Identifier: GPL-3.0-or-later
// Monotonic clock readings: never go backwards and do not follow changes of
// the wall-clock time, so durations measured with them stay true.
#pragma once

#include <cstdint>

namespace rw {

// Nanoseconds since an arbitrary fixed point (usually the boot).
uint64_t MonotonicNanoseconds();
// The same clock in whole milliseconds.
uint64_t MonotonicMilliseconds();

} // namespace rw
