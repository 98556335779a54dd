// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uCommonApplication.h"

#include "options/uArguments.h"
#include "options/uTimeText.h"
#include "platform/uVersion.h"
#include "services/uAppFolders.h"
#include "services/uExceptions.h"
#include "services/uIniFiles.h"
#include "services/uLog.h"
#include "shell/app/uApplicationModules.h"
#include "shell/app/uRunStatistics.h"
#include "shell/app/uSplashScreen.h"
#include "shell/app/uTextDictionary.h"

#include <QDir>
#include <QProcess>
#include <QString>

#include <atomic>

namespace rw {

namespace {

// Stays 0 in a process that never creates an application; the constructor raises it to 1, and Run
// lowers it again.
std::atomic<int> GExitCode{0};
std::atomic<TCommonApplication *> GApplication{nullptr};

// Taken while static objects are made, as close to the process start as the
// program gets.
const TTimeSpan GProcessStart = MainTimer().Value();

} // namespace

int ExitCode() {
  return GExitCode.load();
}
void SetExitCode(int AValue) {
  GExitCode.store(AValue);
}

void ReportFatalError(const std::exception_ptr &AError) {
  OutputException(AError);
}

TCommonApplication *CommonApplication() {
  return GApplication.load();
}

void TApplicationDeleter::operator()(TCommonApplication *AApplication) const {
  if (AApplication == nullptr)
    return;
  // Runs while the object is still whole, so the virtual steps reach the subclass overrides. The
  // destructor calls Destroy again, finds FDestroyed set and gets an immediate return.
  AApplication->Destroy();
  delete AApplication;
}

TCommonApplication::TCommonApplication(std::vector<std::string> ACommandLine)
    : FCommandLine(std::move(ACommandLine)) {
  // Set before any step runs, so code called from the sequence can already reach the application
  // through CommonApplication.
  GApplication.store(this);
  SetExitCode(1);
}

TCommonApplication::~TCommonApplication() {
  // Only this level's part of the sequence can still run here.
  Destroy();
  TCommonApplication *Self = this;
  // Clears the pointer only if it still names this object; a newer application stays registered.
  // Self is a separate variable because a failed exchange overwrites it with the value found.
  GApplication.compare_exchange_strong(Self, nullptr);
}

void TCommonApplication::Initialize() {
  if (FInitializeCalled)
    return;
  // Set before the sequence, so an initialization that failed is not tried a second time.
  FInitializeCalled = true;
  try {
    InitializationSequence();
    FInitialized = true;
  } catch (...) {
    ReportFatalError(std::current_exception());
  }
}

void TCommonApplication::Destroy() {
  if (FDestroyed)
    return;
  FDestroyed = true;
  // Two separate try blocks: an error while the output is cleared must not keep the finalization
  // from running. The destructor also comes through here, and an exception leaving it would end
  // the process.
  try {
    ClearOutput();
  } catch (...) {
    ReportFatalError(std::current_exception());
  }
  FInitialized = false;
  try {
    FinalizationSequence();
  } catch (...) {
    ReportFatalError(std::current_exception());
  }
}

void TCommonApplication::SetArguments(std::unique_ptr<TArguments> AValue) {
  FArguments = std::move(AValue);
}

void TCommonApplication::SetSplashScreen(std::unique_ptr<TCustomSplashScreen> AValue) {
  FSplashScreen = std::move(AValue);
}

std::string TCommonApplication::CommandLine() const {
  return JoinCommandLine(FCommandLine);
}

std::string TCommonApplication::ProgramPath() const {
  return FCommandLine.empty() ? std::string() : FCommandLine.front();
}

std::string TCommonApplication::LogFileName() {
  return LocalFolder() + "Log/" + ProgramInternalName + ".log";
}

// --- initialization ---

void TCommonApplication::InitializeLogger() {
  ForceFolders(LogFileName());
  CreateLog(LogFileName());
}

void TCommonApplication::OpenIniFile() {
  IniFile();
}

void TCommonApplication::OpenLocalIniFile() {
  LocalIniFile();
}

void TCommonApplication::CreateStatistics() {
  // Gets the addresses of both stores, so it is made after they are opened and dropped before
  // FreeIniFiles.
  FStatistics = std::make_unique<TApplicationStatistics>(&IniFile(), &LocalIniFile());
}

void TCommonApplication::CreateDictionary() {
  FDictionary = std::make_unique<TTextDictionary>();
}

// AddArguments comes before Parse, so that the subclass's own arguments are known when the command
// line is read. A non-empty text from ShowRequired or Check becomes an exception, which Initialize
// reports; Run then does nothing and the exit code stays 1.
void TCommonApplication::InitializeArguments() {
  FArguments = std::make_unique<TDefaultArguments>();
  AddArguments();
  FArguments->Parse(CommandLine());
  if (const std::string Missing = FArguments->ShowRequired(); !Missing.empty())
    throw EArgumentException(Missing);
  if (const std::string Unmet = FArguments->Check(); !Unmet.empty())
    throw EArgumentException(Unmet);
}

void TCommonApplication::InitializeModules() {
  FModuleManager = std::make_unique<TApplicationModuleManager>();
  AddModules();
  FModuleManager->LoadModules();
}

void TCommonApplication::InitializationSequence() {
  // The screen must be set before Initialize. With CreateApplication that means in a subclass
  // constructor, or in an override before it calls the inherited sequence.
  if (FSplashScreen) {
    FSplashScreen->Show();
    FSplashScreen->AddMessage("Starting initialization sequence");
  }
  InitializeLogger();
  OpenIniFile();
  OpenLocalIniFile();
  CreateStatistics();
  CreateDictionary();
  InitializeArguments();
  InitializeModules();
}

// --- finalization ---

void TCommonApplication::FinalizationSequence() {
  // Null when the initialization stopped before the modules step. Modules go first, while the
  // arguments, statistics, stores and log they may use still exist.
  if (FModuleManager) {
    FModuleManager->UnloadModules();
    FModuleManager.reset();
  }
  FArguments.reset();
  FDictionary.reset();
  FStatistics.reset();
  // The local store goes first, then the roaming one.
  FreeIniFiles();
  FreeLog();
  if (FRestartAfterClose) {
    FRestartAfterClose = false;
    StartAgain();
  }
  RemoveProcessTempFolder();
}

void TCommonApplication::StartAgain() {
  // Detached, so that the new run keeps our terminal and outlives us; the
  // single-instance lock is already given up by now.
  QProcess::startDetached(QString::fromStdString(ProgramPath()), {}, QDir::currentPath());
}

// --- running ---

void TCommonApplication::Run() {
  if (!FInitialized)
    return;
  // Counted from static initialization up to this call, so it includes whatever ran between
  // Initialize and Run. It reads 0 until then.
  FInitializationSequenceTime = MainTimer().IntervalFrom(GProcessStart);
  const std::string Text =
      "Initialization sequence done in " + TimeValueText(FInitializationSequenceTime) + " seconds.";
  LogMessage(Text, TMessageLevel::mlDebug);
  if (FSplashScreen)
    FSplashScreen->AddMessage(Text);
  try {
    Execute();
    // Set as soon as Execute returns, so an error from WriteUnused is reported but leaves the code
    // at 0.
    SetExitCode(0);
    if (FArguments)
      FArguments->WriteUnused();
  } catch (...) {
    ReportFatalError(std::current_exception());
  }
}

void TCommonApplication::RunWithException() {
  if (!FArguments)
    throw EInvalidOpException("The application is not initialized.");
  // Clears the values of the earlier parse before reading the same command line again.
  // ShowRequired and Check are not repeated, and errors go to the caller.
  FArguments->Clear();
  FArguments->Parse(CommandLine());
  Execute();
}

void TCommonApplication::SaveSettings() {
  if (!FInitialized)
    return;
  if (FStatistics)
    FStatistics->Save();
  IniFile().RWAll(true);
  LocalIniFile().RWAll(true);
}

void TCommonApplication::Terminate() {
  // This level only sets the flag; Execute has to look at Terminated, or a subclass has to
  // override this, for the run to end.
  FTerminated = true;
}

} // namespace rw
