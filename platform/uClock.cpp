// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uClock.h"

#include <ctime>

namespace rw {

namespace {

timespec ReadMonotonic() {
  timespec Now{};
  // CLOCK_MONOTONIC cannot fail with a valid buffer on Linux.
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return Now;
}

} // namespace

uint64_t MonotonicNanoseconds() {
  const timespec Now = ReadMonotonic();
  return static_cast<uint64_t>(Now.tv_sec) * 1000000000u + static_cast<uint64_t>(Now.tv_nsec);
}

uint64_t MonotonicMilliseconds() {
  const timespec Now = ReadMonotonic();
  return static_cast<uint64_t>(Now.tv_sec) * 1000u + static_cast<uint64_t>(Now.tv_nsec) / 1000000u;
}

} // namespace rw
