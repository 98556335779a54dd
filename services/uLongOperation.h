// SPDX-License-Identifier: GPL-3.0-or-later
// One long operation the user waits for: the system stays awake, the cursor
// and the progress display say that work is going on, and a sound tells when
// a noticeably long one is over.
#pragma once

#include "services/uMainTimer.h"
#include "services/uPowerRequest.h"
#include "services/uStopwatch.h"

#include <functional>
#include <memory>
#include <string>

namespace rw {

// Cursor numbers of the window toolkit's screen cursor.
using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crHourGlass = -11;
// The arrow with an hourglass: busy in the background, still usable.
constexpr TCursor crAppStart = -19;

enum class TTaskbarProgressState {
  tpsNoProgress,
  tpsIndeterminate,
  tpsNormal,
  tpsError,
  tpsPaused
};

// What the window code shows; unset members are skipped.
struct TLongOperationHooks {
  std::function<void(TCursor)> SetCursor;
  std::function<void(TTaskbarProgressState)> SetProgressState;
  // The operation's title, shown with the progress.
  std::function<void(const std::string &)> SetProgressTitle;
  // Plays the user's sound for a system event ("SystemAsterisk").
  std::function<void(const std::string &)> PlaySystemSound;
};

// The hooks that new long operations take; the window code fills them at start.
TLongOperationHooks &LongOperationHooks();

class TLongOperation {
public:
  // The process-wide hooks, the system's power request and the main timer.
  TLongOperation();
  // APowerRequest null: the system's power request. ATimer must outlive the
  // operation.
  TLongOperation(TLongOperationHooks AHooks, std::unique_ptr<TCustomPowerRequest> APowerRequest,
                 const TMainTimer &ATimer);
  // A running operation is stopped first.
  ~TLongOperation();
  TLongOperation(const TLongOperation &) = delete;
  TLongOperation &operator=(const TLongOperation &) = delete;

  bool Background() const { return FBackground; }
  void SetBackground(bool AValue) { FBackground = AValue; }
  bool Sound() const { return FSound; }
  void SetSound(bool AValue) { FSound = AValue; }
  const std::string &Title() const { return FTitle; }
  // Also the power request's title.
  void SetTitle(const std::string &AValue);
  const TStopwatch &Stopwatch() const { return FStopwatch; }
  TCustomPowerRequest &PowerRequest() { return *FPowerRequest; }

  void Start();
  // Raises what the power request raises when there was no matching Start.
  void Stop();

private:
  TLongOperationHooks FHooks;
  std::unique_ptr<TCustomPowerRequest> FPowerRequest;
  const TMainTimer &FTimer;
  TStopwatch FStopwatch;
  bool FBackground = false;
  bool FSound = true;
  std::string FTitle;
};

} // namespace rw
