// SPDX-License-Identifier: GPL-3.0-or-later
// Optional and delayed parts of the program that the application loads at
// start-up and unloads at shutdown. A delayed module does its work on a thread
// of its own after a wait, so that start-up is not held up by it.
#pragma once

#include "services/uDateTime.h"
#include "services/uMainTimer.h"
#include "services/uStopwatch.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rw {

class TApplicationModule {
public:
  // Scoped in the class: the external process has a start-up type of its own.
  enum class TStartupType { stRequired, stOptional, stDisabled };

  TApplicationModule();
  virtual ~TApplicationModule() = default;
  TApplicationModule(const TApplicationModule &) = delete;
  TApplicationModule &operator=(const TApplicationModule &) = delete;

  TStartupType StartupType() const { return FStartupType; }
  void SetStartupType(TStartupType AValue) { FStartupType = AValue; }
  // When the last load began.
  TDateTime LoadTime() const { return FLoadTime; }
  bool LastLoadSuccess() const { return FLastLoadSuccess; }
  bool LastUnloadSuccess() const { return FLastUnloadSuccess; }
  bool Loaded() const { return FLoaded; }
  TTimeSpan LoadElapedTime() const { return FLoadStopwatch.Elapsed(); }
  TTimeSpan UnloadElapedTime() const { return FUnloadStopwatch.Elapsed(); }

  // Runs OnLoad; on failure the module is unloaded again and the error goes on.
  virtual void Load();
  // Runs OnUnload when loaded; its failure is logged, never passed on.
  virtual void Unload();

protected:
  virtual void OnLoad() = 0;
  virtual void OnUnload() = 0;

private:
  void UnloadStep();

  TStartupType FStartupType = TStartupType::stRequired;
  TDateTime FLoadTime = 0;
  bool FLastLoadSuccess = false;
  bool FLastUnloadSuccess = false;
  bool FLoaded = false;
  TStopwatch FLoadStopwatch;
  TStopwatch FUnloadStopwatch;
};

class TDelayedApplicationModule;

// Waits out the module's delay in short slices, so that a stop request ends
// the wait at once, then runs the module's OnLoad.
class TApplicationModuleThread {
public:
  TApplicationModuleThread(TDelayedApplicationModule &AModule, TTimeSpan ADelay);
  // Stops and waits.
  ~TApplicationModuleThread();
  TApplicationModuleThread(const TApplicationModuleThread &) = delete;
  TApplicationModuleThread &operator=(const TApplicationModuleThread &) = delete;

  TDelayedApplicationModule &Module() const { return FModule; }
  TTimeSpan Delay() const;
  // Cuts the delay to nothing; the thread then ends without loading.
  void Terminate();
  void WaitFor();
  // True once OnLoad has run (successfully or not).
  bool LoadRan() const { return FLoadRan.load(); }

private:
  void Execute();

  TDelayedApplicationModule &FModule;
  mutable std::mutex FLock;
  std::condition_variable FWake;
  TTimeSpan FDelay;
  bool FTerminated = false;
  std::atomic<bool> FLoadRan{false};
  std::thread FThread;
};

class TDelayedApplicationModule : public TApplicationModule {
public:
  TDelayedApplicationModule();
  ~TDelayedApplicationModule() override;

  // 10 seconds in a new module.
  TTimeSpan DelayTime() const { return FDelayTime; }
  void SetDelayTime(TTimeSpan AValue) { FDelayTime = AValue; }
  // The loader thread, or null before Load and after Unload.
  TApplicationModuleThread *Thread() const { return FThread.get(); }

  // Starts the loader thread once.
  void Load() override;
  // Stops the loader thread and waits for it.
  void Unload() override;
  // Runs on the loader thread.
  void CallOnLoad() { OnLoad(); }

private:
  TTimeSpan FDelayTime;
  std::unique_ptr<TApplicationModuleThread> FThread;
};

class TApplicationModuleManager {
public:
  TApplicationModuleManager() = default;
  // Unloads the modules first.
  ~TApplicationModuleManager();
  TApplicationModuleManager(const TApplicationModuleManager &) = delete;
  TApplicationModuleManager &operator=(const TApplicationModuleManager &) = delete;

  template <class T> T &Add(std::unique_ptr<T> AModule) {
    T &Result = *AModule;
    FModules.push_back(std::move(AModule));
    return Result;
  }
  int Count() const { return static_cast<int>(FModules.size()); }
  TApplicationModule &Get(int AIndex) const { return *FModules.at(static_cast<size_t>(AIndex)); }

  bool AreAllLoaded() const { return FAreAllLoaded; }
  bool AreAllUnloaded() const { return FAreAllUnloaded; }
  TTimeSpan LoadTime() const { return FLoadTime; }
  TTimeSpan UnloadTime() const { return FUnloadTime; }

  // Loads every module that is not disabled, in order. A failing required
  // module stops the loading and its error goes on; other failures only
  // clear AreAllLoaded.
  void LoadModules();
  void UnloadModules();

private:
  std::vector<std::unique_ptr<TApplicationModule>> FModules;
  bool FAreAllLoaded = false;
  bool FAreAllUnloaded = false;
  TTimeSpan FLoadTime = 0;
  TTimeSpan FUnloadTime = 0;
};

} // namespace rw
