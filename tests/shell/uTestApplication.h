// SPDX-License-Identifier: GPL-3.0-or-later
// The program's application with its steps written down, its messages caught
// and its date chosen by the test.
#pragma once

#include "options/uArguments.h"
#include "shell/app/uApplicationModules.h"
#include "shell/app/uQlGUIApplication.h"
#include "uShellTestSupport.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rw::test {

// argc and argv for an application, kept alive as long as the object.
class TTestCommandLine {
public:
  explicit TTestCommandLine(std::vector<std::string> AItems) : FItems(std::move(AItems)) {
    for (std::string &Item : FItems)
      FPointers.push_back(Item.data());
    FPointers.push_back(nullptr);
    FArgc = static_cast<int>(FItems.size());
  }
  int &Argc() { return FArgc; }
  char **Argv() { return FPointers.data(); }

private:
  std::vector<std::string> FItems;
  std::vector<char *> FPointers;
  int FArgc = 0;
};

class TTestApplication : public TQlGUIApplication {
public:
  TTestApplication(TTestCommandLine &ACommandLine)
      : TQlGUIApplication(ACommandLine.Argc(), ACommandLine.Argv()) {}

  std::vector<std::string> Steps;
  // The recording sink, unless RealOutput asks for message boxes.
  TRecordingOutput *Output = nullptr;
  bool RealOutput = false;
  QDate Date = QDate(2024, 6, 15);
  // Runs inside the event loop, once Execute has started it.
  std::function<void()> InLoop;
  // Modules the test adds.
  std::vector<std::unique_ptr<TApplicationModule>> ExtraModules;
  // Checks made when a step begins.
  std::function<void(const std::string &)> OnStep;

protected:
  void Step(const std::string &AName) {
    Steps.push_back(AName);
    if (OnStep)
      OnStep(AName);
  }

  std::unique_ptr<IOutputInfo> CreateOutputInfo() override {
    if (RealOutput)
      return TQlGUIApplication::CreateOutputInfo();
    auto Result = std::make_unique<TRecordingOutput>();
    Output = Result.get();
    return Result;
  }
  void InstallOutputInfo() override {
    Step("InstallOutputInfo");
    TQlGUIApplication::InstallOutputInfo();
  }
  void InitializeLogger() override {
    Step("InitializeLogger");
    TQlGUIApplication::InitializeLogger();
  }
  void OpenIniFile() override {
    Step("OpenIniFile");
    TQlGUIApplication::OpenIniFile();
  }
  void OpenLocalIniFile() override {
    Step("OpenLocalIniFile");
    TQlGUIApplication::OpenLocalIniFile();
  }
  void CreateStatistics() override {
    Step("CreateStatistics");
    TQlGUIApplication::CreateStatistics();
  }
  void CreateDictionary() override {
    Step("CreateDictionary");
    TQlGUIApplication::CreateDictionary();
  }
  void InitializeArguments() override {
    Step("InitializeArguments");
    TQlGUIApplication::InitializeArguments();
  }
  void AddArguments() override {
    Step("AddArguments");
    TQlGUIApplication::AddArguments();
  }
  void InitializeModules() override {
    Step("InitializeModules");
    TQlGUIApplication::InitializeModules();
  }
  void AddModules() override {
    Step("AddModules");
    TQlGUIApplication::AddModules();
    for (auto &Module : ExtraModules)
      ModuleManager()->Add(std::move(Module));
    ExtraModules.clear();
  }
  void CheckSingleInstance() override {
    Step("CheckSingleInstance");
    TQlGUIApplication::CheckSingleInstance();
  }
  void InitializeToolkit() override {
    Step("InitializeToolkit");
    TQlGUIApplication::InitializeToolkit();
  }
  void RegisterSoundSettings() override {
    Step("RegisterSoundSettings");
    TQlGUIApplication::RegisterSoundSettings();
  }
  void FindDesktopEntries() override {
    Step("FindDesktopEntries");
    TQlGUIApplication::FindDesktopEntries();
  }
  void ShowSplashScreen() override {
    Step("ShowSplashScreen");
    TQlGUIApplication::ShowSplashScreen();
  }
  void RunUsageStatistics() override {
    Step("RunUsageStatistics");
    TQlGUIApplication::RunUsageStatistics();
  }
  void Execute() override {
    Step("Execute");
    if (InLoop)
      QTimer::singleShot(0, [this] { InLoop(); });
    TQlGUIApplication::Execute();
  }
  QDate Today() const override { return Date; }
};

// A main window that writes to the local store when it goes, as the real
// one saves its placement.
class TTestMainForm : public QMainWindow {
public:
  explicit TTestMainForm(std::function<void()> AOnDestroy = {})
      : FOnDestroy(std::move(AOnDestroy)) {
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("Rookwell"));
  }
  ~TTestMainForm() override {
    if (FOnDestroy)
      FOnDestroy();
  }

private:
  std::function<void()> FOnDestroy;
};

} // namespace rw::test
