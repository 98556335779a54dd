// SPDX-License-Identifier: GPL-3.0-or-later
// How much the shared program log has heard of one program. A program may be
// started several times for one job (another protocol, a second try), and
// what it floods the log with is limited for the job, not for each start.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace rw {

struct TLogAllowance {
  // An over-long output line has been reported.
  std::atomic<bool> CutLineNoted{false};
  // Warnings about the program's output taken so far.
  std::atomic<uint64_t> Warnings{0};
};

using TLogAllowancePtr = std::shared_ptr<TLogAllowance>;

} // namespace rw
