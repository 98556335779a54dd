// SPDX-License-Identifier: GPL-3.0-or-later
// The menu items every window of the program family shares: restart and
// exit, the global options, sounds, settings files and log, the parameters
// and the about box. They go into the menus named "File1", "Options1" and
// "Help1", which are made when the menu lacks them.
#pragma once

#include <QObject>
#include <QPointer>

#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QWidget;

namespace rw {

class ICommonMenuHost;

class TCommonMenu : public QObject {
  Q_OBJECT

public:
  TCommonMenu(ICommonMenuHost &AHost, QMenuBar &AMenuBar);
  // For a form without a menu bar: into its popup menu.
  TCommonMenu(ICommonMenuHost &AHost, QMenu &AMenu);
  // Takes the items out of the menu again.
  ~TCommonMenu() override;

  // An item by its name ("Exit1", "LoggingLevel1"...); null when absent.
  QAction *Item(const QString &AName) const;
  // The logging-level items, in the order of the levels.
  const std::vector<QAction *> &LoggingLevelItems() const { return FLoggingLevelItems; }

  // Puts the icon theme's picture for its name on every item of a menu that
  // has none yet.
  static void ApplyMenuPictures(QWidget &AMenu);
  // Opens a file or folder with the desktop's application for it; a failure
  // is shown.
  static void OpenWithDesktop(const std::string &APath);
  // The command-line parameters as the help table in a dialog.
  static void ShowParameters(QWidget *AParent);

private:
  void Build(QWidget &AMenu);
  QMenu &TopMenu(QWidget &AMenu, const QString &AName, const QString &ACaption);
  QAction *AddItem(QMenu &AMenu, const QString &AName, const QString &ACaption);
  QMenu *AddSubmenu(QMenu &AMenu, const QString &AName, const QString &ACaption);
  void AddSeparatorIfNeeded(QMenu &AMenu);
  void UpdateLoggingLevel();
  QWidget *DialogParent() const;

  ICommonMenuHost &FHost;
  // What was added, for removal: items and the menus made for them. Guarded,
  // since the form may have taken its menu down first.
  std::vector<QPointer<QAction>> FAdded;
  std::vector<QPointer<QMenu>> FMenus;
  std::vector<QAction *> FLoggingLevelItems;
  QActionGroup *FLoggingLevelGroup = nullptr;
};

} // namespace rw
