// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uQlGUIApplication.h"

#include "services/uIniFiles.h"
#include "shell/app/uRunStatistics.h"
#include "shell/app/uSplashScreen.h"
#include "shell/app/uUsageStatistics.h"

#include <QGuiApplication>
#include <QWidget>

namespace rw {

// Adds this program's own steps around the base application's start, run and end. Start-up runs
// the base sequence first, then the splash screen, and last the usage statistics, which work on
// the run statistics and the local store. Execute decorates the window title and the display name
// before it enters the base.
TQlGUIApplication::TQlGUIApplication(int &AArgc, char **AArgv) : TGUIApplication(AArgc, AArgv) {
  SetUseCommonMenu(true);
}

TQlGUIApplication::~TQlGUIApplication() {
  // Called while this class is still whole: virtual calls from here reach the overrides above the
  // base, and FUsageStatistics still exists. In the base destructor neither would hold.
  Destroy();
}

QString TQlGUIApplication::HolidayCaption(const QString &ACaption, QDate ADate) {
  static const QString Snowman = QStringLiteral("\u2603");
  if (ADate.month() == 12 && ADate.day() == 24)
    return ACaption + QLatin1Char(' ') + Snowman;
  if (ADate.month() == 1 && ADate.day() == 1)
    return Snowman + QLatin1Char(' ') + ACaption + QLatin1Char(' ') + Snowman;
  return ACaption;
}

void TQlGUIApplication::AddModules() {
  TGUIApplication::AddModules();
  // The update check would come here, but our version information names no
  // web address to check.
}

void TQlGUIApplication::ShowSplashScreen() {
  auto Splash = std::make_unique<TGUISplashScreen>();
  Splash->Show();
  SetSplashScreen(std::move(Splash));
}

void TQlGUIApplication::RunUsageStatistics() {
  // The usage statistics take the run statistics by reference, so without them the step is left
  // out and UsageStatistics() stays null.
  if (Statistics() == nullptr)
    return;
  FUsageStatistics = std::make_unique<TUsageStatistics>(*Statistics(), LocalIniFile());
  FUsageStatistics->Execute(false);
}

void TQlGUIApplication::InitializationSequence() {
  TGUIApplication::InitializationSequence();
  if (!StartMinimized())
    ShowSplashScreen();
  RunUsageStatistics();
}

void TQlGUIApplication::Execute() {
  const QDate Date = Today();
  if (QWidget *Form = MainForm())
    Form->setWindowTitle(HolidayCaption(Form->windowTitle(), Date));
  QGuiApplication::setApplicationDisplayName(
      HolidayCaption(QGuiApplication::applicationDisplayName(), Date));
  TGUIApplication::Execute();
}

void TQlGUIApplication::FinalizationSequence() {
  SetSplashScreen(nullptr);
  // An upload still on its way is abandoned before the stores go.
  FUsageStatistics.reset();
  TGUIApplication::FinalizationSequence();
}

} // namespace rw
