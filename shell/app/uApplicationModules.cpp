// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uApplicationModules.h"

#include "services/uLog.h"
#include "services/uLogger.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>

namespace rw {

namespace {

// Must be called from inside a catch block: the bare throw below raises the exception being
// handled again to learn its type, and with none in flight it would end the process.
void LogCurrentException() {
  const auto Current = Log();
  if (!IsLoggerFor(Current, TMessageLevel::mlFatalError))
    return;
  try {
    throw;
  } catch (const std::exception &E) {
    Current->LogException(E);
  } catch (...) {
    Current->Add("Unknown error in an application module", TMessageLevel::mlFatalError);
  }
}

// The longest sleep between two looks at the remaining delay.
constexpr uint64_t SliceMilliseconds = 250;

} // namespace

// --- TApplicationModule ---

TApplicationModule::TApplicationModule() = default;

// When OnLoad throws, the caller gets that same exception, but only after the cleanup has run.
// UnloadStep is called directly because Unload would return at once, FLoaded being still false.
void TApplicationModule::Load() {
  FLoadTime = TDateTimeLogger::Now();
  FLoadStopwatch.Restart();
  try {
    OnLoad();
  } catch (...) {
    FLoadStopwatch.Stop();
    FLastLoadSuccess = false;
    // Whatever OnLoad managed to set up is taken down again.
    try {
      UnloadStep();
    } catch (...) {
      LogCurrentException();
    }
    throw;
  }
  FLoadStopwatch.Stop();
  FLoaded = true;
  FLastLoadSuccess = true;
}

void TApplicationModule::Unload() {
  if (!FLoaded)
    return;
  // Cleared before the step runs, so a repeated Unload does not run OnUnload again.
  FLoaded = false;
  UnloadStep();
}

// An exception from OnUnload is logged and ends here; callers learn of it only through
// FLastUnloadSuccess.
void TApplicationModule::UnloadStep() {
  FUnloadStopwatch.Restart();
  try {
    OnUnload();
    FLastUnloadSuccess = true;
  } catch (...) {
    FLastUnloadSuccess = false;
    LogCurrentException();
  }
  FUnloadStopwatch.Stop();
}

// --- TApplicationModuleThread ---

TApplicationModuleThread::TApplicationModuleThread(TDelayedApplicationModule &AModule,
                                                   TTimeSpan ADelay)
    : FModule(AModule), FDelay(ADelay) {
  FThread = std::thread([this] { Execute(); });
}

TApplicationModuleThread::~TApplicationModuleThread() {
  Terminate();
  WaitFor();
}

TTimeSpan TApplicationModuleThread::Delay() const {
  std::lock_guard Guard(FLock);
  return FDelay;
}

// The flag changes under the lock, so Execute cannot miss it between its check and its wait. A
// load already under way is not interrupted.
void TApplicationModuleThread::Terminate() {
  {
    std::lock_guard Guard(FLock);
    FTerminated = true;
    FDelay = 0;
  }
  FWake.notify_all();
}

void TApplicationModuleThread::WaitFor() {
  // A thread cannot join itself, so a call from the module's own thread returns without waiting.
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
    FThread.join();
}

void TApplicationModuleThread::Execute() {
  pthread_setname_np(pthread_self(), "Module");
  const TMainTimer &Timer = MainTimer();
  const TTimeSpan Start = Timer.Value();
  {
    std::unique_lock Guard(FLock);
    for (;;) {
      const TTimeSpan Passed = Timer.Value() - Start;
      if (FTerminated || Passed >= FDelay)
        break;
      const uint64_t Remaining = TimeSpanToMilliseconds(FDelay - Passed);
      // With 1000 ms left this waits 250, with 100 left 99, and with 1 or less 0, so the last
      // millisecond is polled rather than overslept.
      const uint64_t Slice =
          std::min<uint64_t>(SliceMilliseconds, Remaining > 0 ? Remaining - 1 : 0);
      // Terminate wakes the wait at once; the slice only bounds how long a
      // changed delay goes unnoticed.
      FWake.wait_for(Guard, std::chrono::milliseconds(Slice));
    }
    if (FTerminated)
      return;
  }
  try {
    // Runs with FLock released, so Delay and Terminate do not block while the module loads.
    FModule.CallOnLoad();
  } catch (...) {
    LogCurrentException();
  }
  // Also set when the load threw, but not when the thread was terminated during the delay.
  FLoadRan.store(true);
}

// --- TDelayedApplicationModule ---

TDelayedApplicationModule::TDelayedApplicationModule() : FDelayTime(TimeSpanFromSeconds(10)) {}

TDelayedApplicationModule::~TDelayedApplicationModule() {
  // The thread calls into this object: it must be gone before the object is.
  FThread.reset();
}

// Returns at once; a failure of the delayed load is logged on the thread and never reaches this
// caller.
void TDelayedApplicationModule::Load() {
  if (!FThread)
    FThread = std::make_unique<TApplicationModuleThread>(*this, FDelayTime);
}

void TDelayedApplicationModule::Unload() {
  if (FThread) {
    // The thread is joined before the base Unload, which therefore cannot overlap a load still in
    // progress.
    FThread->Terminate();
    FThread->WaitFor();
    FThread.reset();
  }
  TApplicationModule::Unload();
}

// --- TApplicationModuleManager ---

TApplicationModuleManager::~TApplicationModuleManager() {
  UnloadModules();
}

void TApplicationModuleManager::LoadModules() {
  FAreAllLoaded = true;
  FLoadTime = 0;
  try {
    for (const auto &Module : FModules) {
      if (Module->StartupType() == TApplicationModule::TStartupType::stDisabled)
        continue;
      try {
        Module->Load();
      } catch (...) {
        FAreAllLoaded = false;
        // A required module's failure ends the loop and leaves the earlier modules loaded until
        // UnloadModules; other failures are logged and loading goes on.
        if (Module->StartupType() == TApplicationModule::TStartupType::stRequired)
          throw;
        LogCurrentException();
      }
    }
  } catch (...) {
    for (const auto &Module : FModules)
      FLoadTime += Module->LoadElapedTime();
    throw;
  }
  for (const auto &Module : FModules)
    FLoadTime += Module->LoadElapedTime();
}

void TApplicationModuleManager::UnloadModules() {
  FUnloadTime = 0;
  FAreAllUnloaded = true;
  for (const auto &Module : FModules) {
    Module->Unload();
    FUnloadTime += Module->UnloadElapedTime();
    FAreAllUnloaded = FAreAllUnloaded && Module->LastUnloadSuccess();
  }
}

} // namespace rw
