// SPDX-License-Identifier: GPL-3.0-or-later
// Measures an interval on a timer; can be paused and resumed.
#pragma once

#include "services/uMainTimer.h"

namespace rw {

class TStopwatch {
public:
  // Measures on the main timer.
  TStopwatch();
  // Measures on ATimer, which must outlive the stopwatch.
  explicit TStopwatch(const TMainTimer &ATimer);

  // Starts from reset or resumes after Stop; raises EInvalidOpException when running.
  void Start();
  // Raises EInvalidOpException when never started since the last Reset.
  void Stop();
  void Reset();
  void Restart();

  TTimeSpan Elapsed() const;
  bool IsRunning() const { return FStarted && !FStopped; }

private:
  const TMainTimer *FTimer;
  TTimeSpan FStartTime = 0;
  TTimeSpan FStopTime = 0;
  // Kept apart from the times: a timer may well read 0.
  bool FStarted = false;
  bool FStopped = false;
};

} // namespace rw
