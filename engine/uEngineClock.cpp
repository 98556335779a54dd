// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uEngineClock.h"

#include <algorithm>

namespace rw {

TEngineClock::TEngineClock(TSampler ASampler, TNow ANow)
    : FSampler(std::move(ASampler)), FNow(std::move(ANow)), FLastWall(FNow()),
      FLast(FSampler ? FSampler() : std::nullopt) {}

TEngineTimeStep TEngineClock::Look() {
  const auto Now = FNow();
  TEngineTimeStep Step;
  Step.Wall = uint64_t(std::max<int64_t>(
      0, std::chrono::duration_cast<std::chrono::nanoseconds>(Now - FLastWall).count()));
  FLastWall = Now;
  const std::optional<TSchedulerTimes> Times = FSampler ? FSampler() : std::nullopt;
  uint64_t Running = 0;
  uint64_t Waiting = 0;
  if (Times && FLast) {
    Running = Times->Running - std::min(Times->Running, FLast->Running);
    Waiting = Times->Waiting - std::min(Times->Waiting, FLast->Waiting);
  }
  if (Times)
    FLast = Times;
  // Several threads may run or wait at once, so either sum can pass the
  // wall time; what is left can only shrink to nothing.
  Step.Own = Step.Wall - std::min(Step.Wall, Waiting);
  Step.Idle = Step.Own - std::min(Step.Own, Running);
  return Step;
}

} // namespace rw
