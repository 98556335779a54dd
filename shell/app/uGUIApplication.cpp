// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uGUIApplication.h"

#include "options/uArgumentKinds.h"
#include "options/uArguments.h"
#include "platform/uVersion.h"
#include "services/uExceptions.h"
#include "services/uIniFiles.h"
#include "services/uLog.h"
#include "shell/app/uCommonMenu.h"
#include "shell/app/uDesktopEntry.h"
#include "shell/app/uGUIOutputInfo.h"
#include "shell/app/uQtTranslation.h"
#include "shell/app/uRunStatistics.h"
#include "shell/app/uSingleInstance.h"
#include "shell/app/uSoundSettings.h"
#include "shell/app/uSplashScreen.h"
#include "shell/app/uTerminationSignals.h"
#include "shell/app/uWindowSystem.h"

#include <QApplication>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <cstring>

namespace rw {

struct TGUIApplication::TToolkitStart {
  std::unique_ptr<QApplication> Application;
  std::vector<std::string> CommandLine;
};

TGUIApplication::TToolkitStart TGUIApplication::StartToolkit(int &AArgc, char **AArgv) {
  TToolkitStart Result;
  // Message boxes must work from the first step on, so Qt starts before
  // anything else does.
  if (QCoreApplication::instance() == nullptr) {
    {
      // A display Qt cannot open ends the program in one line, not an abort.
      const TWindowSystemStart Start;
      Result.Application = std::make_unique<QApplication>(AArgc, AArgv);
    }
    InstallQtTranslation(QLocale());
  }
  for (int I = 0; I < AArgc; ++I)
    Result.CommandLine.emplace_back(AArgv[I]);
  return Result;
}

TGUIApplication::TGUIApplication(int &AArgc, char **AArgv)
    : TGUIApplication(StartToolkit(AArgc, AArgv)) {}

TGUIApplication::TGUIApplication(TToolkitStart AStart)
    : TUIApplication(std::move(AStart.CommandLine)),
      FOwnApplication(std::move(AStart.Application)) {}

TGUIApplication::~TGUIApplication() {
  Destroy();
  FOwnApplication.reset();
}

void TGUIApplication::AddForm(std::unique_ptr<QWidget> AForm) {
  if (FMainForm == nullptr)
    FMainForm = AForm.get();
  FForms.push_back(std::move(AForm));
}

void TGUIApplication::Restart() {
  SetRestartAfterClose(true);
  Terminate();
}

void TGUIApplication::TerminationRequested(int ASignal) {
  LogMessage(std::string("Ending on ") + strsignal(ASignal) + ".", TMessageLevel::mlInformation);
  // A window that refuses to close does not keep the program alive.
  QApplication::closeAllWindows();
  Terminate();
}

void TGUIApplication::Terminate() {
  TUIApplication::Terminate();
  // exit, not quit: quit would first ask every window whether it may close.
  // Only into a running loop: outside one, Qt would keep the request and
  // make every later dialog return at once.
  if (FInEventLoop)
    QCoreApplication::exit(0);
}

// --- initialization ---

void TGUIApplication::AddArguments() {
  TUIApplication::AddArguments();
  FAllowMultipleInstance =
      std::make_unique<TSwitchArgument>("multiinst", "Allow multi-instance run.");
  FAllowMultipleInstance->SetRequireCheck(TRequireCheck::rcOptional);
  Arguments()->Add(FAllowMultipleInstance.get());
}

std::unique_ptr<IOutputInfo> TGUIApplication::CreateOutputInfo() {
  return std::make_unique<TGUIOutputInfo>();
}

void TGUIApplication::InstallOutputInfo() {
  FOutputInfo = CreateOutputInfo();
  SetCommonOutput(FOutputInfo.get());
}

std::string TGUIApplication::ProgramFilePath() const {
  return QCoreApplication::applicationFilePath().toStdString();
}

void TGUIApplication::CheckSingleInstance() {
  auto Instance = std::make_unique<TSingleInstance>(
      TSingleInstance::InstanceName(QString::fromStdString(ProgramFilePath())),
      TSingleInstance::DefaultFolder());
  const bool Multiple = FAllowMultipleInstance && FAllowMultipleInstance->Exists();
  if (Instance->Acquire()) {
    QObject::connect(
        Instance.get(), &TSingleInstance::CommandLineReceived, Instance.get(),
        [this](const QString &ACommandLine) { OtherInstanceStarted(ACommandLine.toStdString()); });
    FSingleInstance = std::move(Instance);
    return;
  }
  if (Multiple)
    return;
  if (!Instance->SendToFirst(QString::fromStdString(CommandLine())))
    LogMessage("The running instance did not take the command line.", TMessageLevel::mlWarning);
  throw EAbort("Another instance found.");
}

void TGUIApplication::InitializeToolkit() {
  QCoreApplication::setApplicationName(QString::fromUtf8(ProgramInternalName));
  QCoreApplication::setApplicationVersion(QString::fromUtf8(ProgramVersion));
  QGuiApplication::setApplicationDisplayName(QString::fromUtf8(ProgramProductName));
  // Lets the desktop match our windows with the desktop entry.
  QGuiApplication::setDesktopFileName(QString::fromStdString(DesktopEntryId()));
  QGuiApplication::setQuitOnLastWindowClosed(true);
}

void TGUIApplication::RegisterSoundSettings() {
  TDIniFile &Store = IniFile();
  FSoundSettingsId = Store.RegisterRW([&Store](bool ASave) { SoundSettings().RW(Store, ASave); });
}

void TGUIApplication::FindDesktopEntries() {
  // Nothing is written here: the installed entry is the menu's, and one
  // written for whatever binary ran first would hide it.
  FDesktopEntryExisted = DesktopEntryExists(DesktopEntryFileName());
  FAutostartEntryExisted = DesktopEntryExists(AutostartEntryFileName());
}

void TGUIApplication::HandleTermination() {
  FTerminationSignals = std::make_unique<TTerminationSignals>();
  QObject::connect(FTerminationSignals.get(), &TTerminationSignals::Received,
                   FTerminationSignals.get(),
                   [this](int ASignal) { TerminationRequested(ASignal); });
  // The session may end the process soon after it asked for the data, or
  // cancel the logout and let it run on: the settings are saved, the program
  // goes on. The end of the loop saves before the shutdown waits for anything.
  auto *Application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
  QObject::connect(Application, &QGuiApplication::commitDataRequest, FTerminationSignals.get(),
                   [this] { SaveSettings(); });
  QObject::connect(Application, &QCoreApplication::aboutToQuit, FTerminationSignals.get(),
                   [this] { SaveSettings(); });
}

void TGUIApplication::InitializationSequence() {
  InstallOutputInfo();
  // Before the long steps: a signal during the start-up ends the program
  // once the event loop runs, not halfway through the start.
  HandleTermination();
  TUIApplication::InitializationSequence();
  // Menu pictures come from the icon theme: there is no picture factory to
  // make.
  CheckSingleInstance();
  InitializeToolkit();
  RegisterSoundSettings();
  FindDesktopEntries();
}

// --- running ---

void TGUIApplication::OtherInstanceStarted(const std::string &ACommandLine) {
  LogMessage("Another instance started: " + ACommandLine, TMessageLevel::mlDebug);
  QWidget *Form = MainForm();
  if (Form == nullptr || Form->isMinimized())
    return;
  if (Form->isHidden())
    Form->show();
  Form->raise();
  Form->activateWindow();
}

void TGUIApplication::AddCommonMenu(QWidget &AForm) {
  QMenuBar *Bar = nullptr;
  auto *Main = qobject_cast<QMainWindow *>(&AForm);
  if (Main != nullptr)
    Bar = qobject_cast<QMenuBar *>(Main->menuWidget());
  if (Bar == nullptr)
    Bar = AForm.findChild<QMenuBar *>();
  if (Bar != nullptr) {
    FCommonMenu = std::make_unique<TCommonMenu>(*this, *Bar);
    return;
  }
  if (auto *Popup = AForm.findChild<QMenu *>()) {
    FCommonMenu = std::make_unique<TCommonMenu>(*this, *Popup);
    return;
  }
  // A main window without any menu yet gets a menu bar for the common items.
  if (Main != nullptr)
    FCommonMenu = std::make_unique<TCommonMenu>(*this, *Main->menuBar());
}

void TGUIApplication::Execute() {
  QWidget *Form = MainForm();
  if (Form == nullptr)
    return;
  // The menu is complete before the form first shows.
  if (UseCommonMenu())
    AddCommonMenu(*Form);
  if (StartMinimized()) {
    if (!MinimizeToTrayIcon())
      Form->showMinimized();
  } else {
    Form->show();
  }
  if (SplashScreen() != nullptr)
    SplashScreen()->Close();
  if (Terminated())
    return;
  FInEventLoop = true;
  try {
    QApplication::exec();
  } catch (...) {
    FInEventLoop = false;
    throw;
  }
  FInEventLoop = false;
}

// --- finalization ---

void TGUIApplication::ClearOutput() {
  TUIApplication::ClearOutput();
  if (FOutputInfo && CommonOutput() == FOutputInfo.get())
    SetCommonOutput(nullptr);
  // Questions that other threads still wait on are answered now, so that no
  // thread the shutdown waits for is left hanging on the user.
  FOutputInfo.reset();
}

void TGUIApplication::FinalizationSequence() {
  if (FSoundSettingsId != 0) {
    IniFile().UnregisterRW(FSoundSettingsId);
    FSoundSettingsId = 0;
  }
  FCommonMenu.reset();
  // Other forms first; the main form's destroy handler saves to the stores,
  // which are still there.
  while (FForms.size() > 1)
    FForms.pop_back();
  FForms.clear();
  FMainForm = nullptr;
  FAllowMultipleInstance.reset();
  // Given up before a restart, which would otherwise find us still running.
  FSingleInstance.reset();
  TUIApplication::FinalizationSequence();
  // Last: a signal during the shutdown must not cut it short.
  FTerminationSignals.reset();
}

} // namespace rw
