// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uStopwatch.h"

#include "services/uExceptions.h"

namespace rw {

TStopwatch::TStopwatch() : TStopwatch(MainTimer()) {}

TStopwatch::TStopwatch(const TMainTimer &ATimer) : FTimer(&ATimer) {}

void TStopwatch::Start() {
  // A stopped watch still has FStarted set, so the resume case must be tested before the running
  // case, or resuming would throw.
  if (FStopped) {
    // Resuming: the time spent stopped does not count.
    FStartTime += FTimer->Value() - FStopTime;
    FStopTime = 0;
    FStopped = false;
  } else if (FStarted) {
    throw EInvalidOpException("Stopwatch already started.");
  } else {
    FStartTime = FTimer->Value();
    FStarted = true;
  }
}

void TStopwatch::Stop() {
  if (!FStarted)
    throw EInvalidOpException("Stopwatch is not started.");
  FStopTime = FTimer->Value();
  FStopped = true;
}

void TStopwatch::Reset() {
  FStartTime = 0;
  FStopTime = 0;
  FStarted = false;
  FStopped = false;
}

void TStopwatch::Restart() {
  Reset();
  Start();
}

TTimeSpan TStopwatch::Elapsed() const {
  if (!FStarted)
    return 0;
  // Started at 100, stopped at 130 and resumed at 150, FStartTime becomes 120, so a reading at 160
  // gives 40: the 30 before the pause and the 10 after it.
  return (FStopped ? FStopTime : FTimer->Value()) - FStartTime;
}

} // namespace rw
