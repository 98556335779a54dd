// SPDX-License-Identifier: GPL-3.0-or-later
// An application with windows: it runs Qt's event loop, owns the forms it
// creates, keeps to one instance per program file unless asked otherwise, and
// shows messages in message boxes.
#pragma once

#include "shell/app/uCommonMenuHost.h"
#include "shell/app/uUIApplication.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QApplication;
class QWidget;

namespace rw {

class IOutputInfo;
class TCommonMenu;
class TSingleInstance;
class TSwitchArgument;
class TTerminationSignals;

class TGUIApplication : public TUIApplication, public ICommonMenuHost {
public:
  // Creates Qt's application object unless one exists already (tests keep
  // one for the whole run); Qt takes its own options out of AArgc and AArgv
  // first, and the rest becomes the command line. AArgc and AArgv must
  // outlive the application.
  TGUIApplication(int &AArgc, char **AArgv);
  ~TGUIApplication() override;

  // "-multiinst"; null before the arguments are made and after shutdown.
  TSwitchArgument *AllowMultipleInstance() const { return FAllowMultipleInstance.get(); }
  bool MinimizeToTrayIcon() const { return FMinimizeToTrayIcon; }
  void SetMinimizeToTrayIcon(bool AValue) { FMinimizeToTrayIcon = AValue; }
  bool UseCommonMenu() const { return FUseCommonMenu; }
  void SetUseCommonMenu(bool AValue) { FUseCommonMenu = AValue; }
  // The first form created; null before.
  QWidget *MainForm() const override { return FMainForm; }
  // The common menu once Execute has added it.
  TCommonMenu *CommonMenu() const { return FCommonMenu.get(); }
  // Whether the desktop entry and the autostart entry existed at start-up.
  bool DesktopEntryExisted() const { return FDesktopEntryExisted; }
  bool AutostartEntryExisted() const { return FAutostartEntryExisted; }

  // Creates a form, owned by the application, only when it is initialized;
  // otherwise null, and the caller must not go on with the form. The first
  // form becomes the main form.
  template <class T, class... TArgs> T *CreateForm(TArgs &&...AArgs) {
    if (!Initialized())
      return nullptr;
    auto Form = std::make_unique<T>(std::forward<TArgs>(AArgs)...);
    T *Result = Form.get();
    AddForm(std::move(Form));
    return Result;
  }

  // Also ends the event loop.
  void Terminate() override;
  void Restart() override;
  // Ends the program the way its Exit command does: every window is asked
  // to close (a window stops what it runs), then the event loop ends and the
  // shutdown saves the settings. What a termination signal does.
  virtual void TerminationRequested(int ASignal);

protected:
  void AddArguments() override;
  void InitializationSequence() override;
  void FinalizationSequence() override;
  void ClearOutput() override;
  // Shows the main form (minimized when asked), adds the common menu and
  // runs the event loop until Terminate or the last window closes.
  void Execute() override;

  // The steps that this level adds to the initialization sequence.
  virtual std::unique_ptr<IOutputInfo> CreateOutputInfo();
  virtual void InstallOutputInfo();
  virtual void CheckSingleInstance();
  virtual void InitializeToolkit();
  virtual void RegisterSoundSettings();
  // Whether the user's menu and autostart entries are there.
  virtual void FindDesktopEntries();
  // Termination signals end the program through TerminationRequested; the
  // end of the desktop session and the end of the event loop save the
  // settings at once, before anything that might take its time.
  virtual void HandleTermination();

  // Another start handed over its command line: the main form comes to the
  // front unless it is minimized.
  virtual void OtherInstanceStarted(const std::string &ACommandLine);
  // The program file as it lies on disk, the base of the instance name.
  virtual std::string ProgramFilePath() const;
  // Adds the common menu to the main form's menu bar, or to its first popup
  // menu when it has none.
  virtual void AddCommonMenu(QWidget &AForm);

private:
  struct TToolkitStart;
  explicit TGUIApplication(TToolkitStart AStart);
  static TToolkitStart StartToolkit(int &AArgc, char **AArgv);
  void AddForm(std::unique_ptr<QWidget> AForm);

  std::unique_ptr<QApplication> FOwnApplication;
  std::unique_ptr<IOutputInfo> FOutputInfo;
  std::unique_ptr<TSwitchArgument> FAllowMultipleInstance;
  bool FMinimizeToTrayIcon = false;
  bool FUseCommonMenu = false;
  std::unique_ptr<TSingleInstance> FSingleInstance;
  std::unique_ptr<TTerminationSignals> FTerminationSignals;
  int FSoundSettingsId = 0;
  std::vector<std::unique_ptr<QWidget>> FForms;
  QWidget *FMainForm = nullptr;
  std::unique_ptr<TCommonMenu> FCommonMenu;
  bool FInEventLoop = false;
  bool FDesktopEntryExisted = false;
  bool FAutostartEntryExisted = false;
};

} // namespace rw
