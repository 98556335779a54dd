// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uLongOperation.h"

#include "services/uLog.h"
#include "services/uLogger.h"

namespace rw {

// Raises a power request, shows a busy cursor and progress while an operation runs, and undoes
// this when it ends. Start and Stop must pair up, since one increments the power request and the
// other decrements it. The running stopwatch marks an operation as started, which the destructor
// and SetTitle rely on. Each operation copies these shared hooks when constructed, so they must be
// filled before that.
TLongOperationHooks &LongOperationHooks() {
  static TLongOperationHooks Hooks;
  return Hooks;
}

TLongOperation::TLongOperation() : TLongOperation(LongOperationHooks(), nullptr, MainTimer()) {}

TLongOperation::TLongOperation(TLongOperationHooks AHooks,
                               std::unique_ptr<TCustomPowerRequest> APowerRequest,
                               const TMainTimer &ATimer)
    : FHooks(std::move(AHooks)),
      FPowerRequest(APowerRequest ? std::move(APowerRequest)
                                  : std::make_unique<TLogindPowerRequest>()),
      FTimer(ATimer), FStopwatch(ATimer) {
  FPowerRequest->SetRequestType(TPowerRequestType::PowerRequestExecutionRequired);
}

TLongOperation::~TLongOperation() {
  if (!FStopwatch.IsRunning())
    return;
  // An exception leaving a destructor would end the program, so it is logged instead.
  try {
    Stop();
  } catch (const std::exception &E) {
    if (const auto Logger = Log())
      Logger->LogException(E);
  }
}

void TLongOperation::SetTitle(const std::string &AValue) {
  FTitle = AValue;
  FPowerRequest->SetTitle(AValue);
  // Before Start the title is only stored; Start shows it.
  if (FStopwatch.IsRunning() && FHooks.SetProgressTitle)
    FHooks.SetProgressTitle(AValue);
}

void TLongOperation::Start() {
  // Comes first: if it raises, nothing has been shown yet and the stopwatch is not running.
  FPowerRequest->Increment();
  if (FHooks.SetCursor)
    FHooks.SetCursor(FBackground ? crAppStart : crHourGlass);
  if (FHooks.SetProgressTitle)
    FHooks.SetProgressTitle(FTitle);
  if (FHooks.SetProgressState)
    FHooks.SetProgressState(TTaskbarProgressState::tpsIndeterminate);
  FStopwatch.Restart();
}

void TLongOperation::Stop() {
  // Also first, so an unmatched Stop raises before any sound or display change.
  FPowerRequest->Decrement();
  // At 1,000,000,000 ticks a second, 500,000,000 ticks round to 1 second and play the sound;
  // 499,999,999 round to 0 and do not.
  FStopwatch.Stop();
  // Rounded to whole seconds: from half a second on, the wait was noticeable.
  if (FSound && TimeSpanToSeconds(FStopwatch.Elapsed(), FTimer.Frequency()) >= 1 &&
      FHooks.PlaySystemSound)
    FHooks.PlaySystemSound("SystemAsterisk");
  if (FHooks.SetCursor)
    FHooks.SetCursor(crDefault);
  if (FHooks.SetProgressState)
    FHooks.SetProgressState(TTaskbarProgressState::tpsNoProgress);
}

} // namespace rw
