// SPDX-License-Identifier: GPL-3.0-or-later
// This program's application: the common menu, the splash screen, the
// holiday captions and the usage-statistics step.
#pragma once

#include "shell/app/uGUIApplication.h"

#include <QDate>
#include <QString>

#include <memory>

namespace rw {

class TUsageStatistics;

class TQlGUIApplication : public TGUIApplication {
public:
  TQlGUIApplication(int &AArgc, char **AArgv);
  ~TQlGUIApplication() override;

  // Null until the last step of the start-up.
  TUsageStatistics *UsageStatistics() const { return FUsageStatistics.get(); }

  // On 24 December a snowman after the caption, on 1 January one on each side.
  static QString HolidayCaption(const QString &ACaption, QDate ADate);

protected:
  void AddModules() override;
  void InitializationSequence() override;
  void FinalizationSequence() override;
  void Execute() override;

  // Unless the start is minimized.
  virtual void ShowSplashScreen();
  virtual void RunUsageStatistics();
  virtual QDate Today() const { return QDate::currentDate(); }

private:
  std::unique_ptr<TUsageStatistics> FUsageStatistics;
};

} // namespace rw
