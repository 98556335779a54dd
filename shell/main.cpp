// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program: the engine catalogue in its main window.
#include "catalogue/uRookwell.h"
#include "platform/uProcess.h"
#include "services/uIniFiles.h"
#include "services/uLog.h"
#include "services/uSandbox.h"
#include "shell/app/uQlGUIApplication.h"
#include "shell/app/uWindowSystem.h"
#include "shell/uWindowCommandLine.h"
#include "shell/ufMain.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "");
  // --help, --version and mistakes are answered before anything needs a
  // display.
  rw::TWindowCommandLine CommandLine =
      rw::ParseWindowCommandLine(std::vector<std::string>(argv, argv + argc));
  if (CommandLine.ExitCode) {
    std::fputs(CommandLine.Output.c_str(), *CommandLine.ExitCode == 0 ? stdout : stderr);
    return *CommandLine.ExitCode;
  }
  // Without a display Qt would not start; rookwell-cli works in a terminal.
  if (const std::string Missing = rw::MissingDisplay(CommandLine.Forwarded); !Missing.empty()) {
    std::fputs(rw::NoWindowMessage(Missing).c_str(), stderr);
    return 1;
  }
  // Qt and the application framework get what is theirs; they keep the
  // arguments for as long as the program runs.
  std::vector<char *> Forwarded;
  for (std::string &Argument : CommandLine.Forwarded)
    Forwarded.push_back(Argument.data());
  int ForwardedCount = int(Forwarded.size());
  Forwarded.push_back(nullptr);
  rw::RaiseDescriptorLimit();
  // Declared first so that it goes last: the window saves to the stores the
  // application frees, the catalogue's root folder among its settings.
  rw::TApplicationPtr<rw::TQlGUIApplication> Application;
  std::unique_ptr<rw::TRookwell> Rookwell;
  rw::TfMain *Form = nullptr;
  try {
    Application = rw::CreateApplication<rw::TQlGUIApplication>(ForwardedCount, Forwarded.data());
    if (!Application->Initialized())
      return 1;
    // Dialogs and the task switcher show it too, not only the main window.
    QApplication::setWindowIcon(rw::TfMain::ProgramIcon());
    // The sandbox's switches live in the settings file, written there with
    // their defaults so that a user finds them.
    rw::IniFile().RegisterRW([](bool ASave) {
      rw::TSandboxSettings Settings = rw::SandboxSettings();
      rw::RWSandboxSettings(rw::IniFile(), Settings, ASave);
      rw::SetSandboxSettings(Settings);
    });
    Rookwell = std::make_unique<rw::TRookwell>();
    Rookwell->RWRootDirectory(rw::IniFile(), false);
    Form = Application->CreateForm<rw::TfMain>();
    if (Form == nullptr)
      return 1;
    Form->SetRookwell(Rookwell.get());
    // Once the window shows.
    if (!CommandLine.Folder.empty())
      QTimer::singleShot(0, Form,
                         [Form, Folder = CommandLine.Folder] { Form->OpenSessionFolder(Folder); });
    Application->Run();
  } catch (...) {
    rw::OutputException(std::current_exception());
  }
  // A scan still running when the loop ended is stopped before its
  // catalogue goes: Exit from the menu does not close the window, and a
  // window closed during a scan leaves its engines closing in the
  // background. The program ends once they are closed.
  if (Form != nullptr)
    Form->SetRookwell(nullptr);
  Rookwell.reset();
  Application.reset();
  return rw::ExitCode();
}
