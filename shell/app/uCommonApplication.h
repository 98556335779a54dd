// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: it owns what lives as long as the process (the
// program log, the settings stores, the run statistics, the modules, the
// command-line arguments), sets them up in a fixed order when it starts and
// takes them down in the reverse order when it ends.
//
// The sequences call virtual steps that subclasses extend, so they cannot run
// in the constructor or destructor: CreateApplication constructs and then
// initializes, and the pointer it returns finalizes before it deletes.
#pragma once

#include "services/uMainTimer.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rw {

class TApplicationModuleManager;
class TApplicationStatistics;
class TArguments;
class TCustomSplashScreen;
class TTextDictionary;

// The exit code for main to return: 1 from the application's creation on,
// 0 once Execute has returned normally.
int ExitCode();
void SetExitCode(int AValue);

// The message of the error and of every inner error to the program log and
// the output sink as a fatal error; an EAbort is silent.
void ReportFatalError(const std::exception_ptr &AError);

class TCommonApplication {
public:
  // ACommandLine: the program path, then the arguments.
  explicit TCommonApplication(std::vector<std::string> ACommandLine);
  virtual ~TCommonApplication();
  TCommonApplication(const TCommonApplication &) = delete;
  TCommonApplication &operator=(const TCommonApplication &) = delete;

  // Runs the initialization sequence once; a failure is reported and leaves
  // the application uninitialized.
  void Initialize();
  // Runs the finalization sequence once; failures go to the program log.
  void Destroy();

  TArguments *Arguments() const { return FArguments.get(); }
  void SetArguments(std::unique_ptr<TArguments> AValue);
  TApplicationModuleManager *ModuleManager() const { return FModuleManager.get(); }
  bool RestartAfterClose() const { return FRestartAfterClose; }
  void SetRestartAfterClose(bool AValue) { FRestartAfterClose = AValue; }
  TCustomSplashScreen *SplashScreen() const { return FSplashScreen.get(); }
  void SetSplashScreen(std::unique_ptr<TCustomSplashScreen> AValue);
  bool Initialized() const { return FInitialized; }
  bool Terminated() const { return FTerminated; }
  TApplicationStatistics *Statistics() const { return FStatistics.get(); }
  TTimeSpan InitializationSequenceTime() const { return FInitializationSequenceTime; }
  TTextDictionary *Dictionary() const { return FDictionary.get(); }

  // The items joined as one command line, as the arguments parse it.
  std::string CommandLine() const;
  // The program file as the command line named it.
  std::string ProgramPath() const;
  // The program log's file.
  static std::string LogFileName();

  // When initialized: logs how long the start took, runs Execute and, when
  // it returns normally, sets the exit code to 0.
  virtual void Run();
  // Parses the command line again and runs Execute, without reporting.
  void RunWithException();
  virtual void Terminate();
  // Writes what the program keeps across runs to disk now, without ending
  // anything: the run statistics, what the objects registered with the
  // stores hold (window layout and placement, the root folder), then both
  // stores. Each call stores the state of the moment, so saving at the end
  // of the desktop session and again at exit counts nothing twice.
  virtual void SaveSettings();

protected:
  // The steps, in the order of the initialization sequence.
  virtual void InitializeLogger();
  virtual void OpenIniFile();
  virtual void OpenLocalIniFile();
  virtual void CreateStatistics();
  virtual void CreateDictionary();
  virtual void InitializeArguments();
  virtual void InitializeModules();
  // Hooks for subclasses: their own arguments and modules.
  virtual void AddArguments() {}
  virtual void AddModules() {}
  // Overrides add their steps around the inherited sequence.
  virtual void InitializationSequence();
  // Overrides take down their own parts first, then call the inherited one.
  virtual void FinalizationSequence();
  virtual void Execute() = 0;

  // Takes the output sink away before anything else is taken down.
  virtual void ClearOutput() {}

  // Starts the program again, without arguments, once this one is done.
  virtual void StartAgain();

private:
  std::vector<std::string> FCommandLine;
  std::unique_ptr<TArguments> FArguments;
  std::unique_ptr<TApplicationModuleManager> FModuleManager;
  bool FRestartAfterClose = false;
  std::unique_ptr<TCustomSplashScreen> FSplashScreen;
  bool FInitialized = false;
  bool FTerminated = false;
  std::unique_ptr<TApplicationStatistics> FStatistics;
  TTimeSpan FInitializationSequenceTime = 0;
  std::unique_ptr<TTextDictionary> FDictionary;
  bool FInitializeCalled = false;
  bool FDestroyed = false;
};

// The one application of the process, or null.
TCommonApplication *CommonApplication();

// Finalizes, then deletes.
struct TApplicationDeleter {
  void operator()(TCommonApplication *AApplication) const;
};
template <class T> using TApplicationPtr = std::unique_ptr<T, TApplicationDeleter>;

// Constructs the application and runs its initialization sequence. Check
// Initialized (or let Run and CreateForm do it) before using what it made.
template <class T, class... TArgs> TApplicationPtr<T> CreateApplication(TArgs &&...AArgs) {
  TApplicationPtr<T> Result(new T(std::forward<TArgs>(AArgs)...));
  Result->Initialize();
  return Result;
}

} // namespace rw
