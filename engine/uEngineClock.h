// SPDX-License-Identifier: GPL-3.0-or-later
// The time an engine would have seen had it run alone on an idle machine.
// Between two looks, the wall time less the time in which the engine (all
// its threads and children) waited for a processor with none of them
// running is its own time; less also the time in which any of them ran, the
// rest is idle time, in which none ran or waited: it slept or waited for its
// input. Other work on the machine stretches the wall time but neither of
// these, so limits counted in them give every engine the same verdict under
// any load.
#pragma once

#include "platform/uCpuLoad.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace rw {

// Nanoseconds that passed between two looks.
struct TEngineTimeStep {
  uint64_t Wall = 0;
  uint64_t Own = 0;  // the wall time less the waiting for a processor
  uint64_t Idle = 0; // the own time less the running
};

class TEngineClock {
public:
  // The engine's running and waiting so far, or nullopt when nothing is
  // known (no process): then all time is its own and idle.
  using TSampler = std::function<std::optional<TSchedulerTimes>()>;
  using TNow = std::function<std::chrono::steady_clock::time_point()>;

  explicit TEngineClock(TSampler ASampler, TNow ANow = std::chrono::steady_clock::now);

  // What passed since the last look (or since construction).
  TEngineTimeStep Look();

private:
  TSampler FSampler;
  TNow FNow;
  std::chrono::steady_clock::time_point FLastWall;
  std::optional<TSchedulerTimes> FLast;
};

} // namespace rw
