// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uPath.h"
#include "services/uLog.h"
#include "services/uSandbox.h"
#include "shell/app/uCommonMenu.h"
#include "shell/app/uDesktopEntry.h"
#include "shell/app/uSoundSettings.h"
#include "shell/app/uSystemInfo.h"
#include "shell/app/ufAbout.h"
#include "shell/app/ufGlobalOptions.h"
#include "shell/app/ufSounds.h"
#include "uTestApplication.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace rw {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Names of a menu's items, "-" for a separator.
std::vector<std::string> ItemNames(const QMenu &AMenu) {
  std::vector<std::string> Result;
  for (const QAction *Action : AMenu.actions())
    Result.push_back(Action->isSeparator() ? "-" : Action->objectName().toStdString());
  return Result;
}

// A bar action without a menu gives "?", so a stray one shows up as a mismatch in the test instead
// of a null access here.
std::vector<std::string> MenuNames(const QMenuBar &ABar) {
  std::vector<std::string> Result;
  for (const QAction *Action : ABar.actions())
    Result.push_back(Action->menu() != nullptr ? Action->menu()->objectName().toStdString() : "?");
  return Result;
}

using test::Screenshot;

// Starts an application whose main form has two menus of its own, File1 with one item and an empty
// Help1. Each test builds the TCommonMenu itself, since what its constructor and destructor do to
// these menus is part of what is tested.
class CommonMenu : public test::TShellEnvironment {
protected:
  void SetUp() override {
    TShellEnvironment::SetUp();
    // "-minimized" is the one parameter given; the parameters table later lists it among others
    // that were not.
    Line = std::make_unique<test::TTestCommandLine>(
        std::vector<std::string>{Home() / "bin/rookwell", "-minimized"});
    App = CreateApplication<test::TTestApplication>(*Line);
    // A fatal failure in SetUp makes the test framework skip the test body, which could not work
    // without an application.
    ASSERT_TRUE(App->Initialized());
    Main = App->CreateForm<test::TTestMainForm>();
    // The window's own menus come first; the common items join them.
    QMenu *File = Main->menuBar()->addMenu(QStringLiteral("&File"));
    File->setObjectName(QStringLiteral("File1"));
    File->addAction(QStringLiteral("Auto Scan..."))->setObjectName(QStringLiteral("AutoScan1"));
    // Left empty, so whatever a test finds in it was put there by TCommonMenu, and it must be
    // empty again once that is gone.
    QMenu *Help = Main->menuBar()->addMenu(QStringLiteral("&Help"));
    Help->setObjectName(QStringLiteral("Help1"));
  }
  void TearDown() override {
    // The common menu was built from *App and the form's menu bar, so it goes before the
    // application. The base class comes last, the reverse of SetUp.
    Menu.reset();
    App.reset();
    TShellEnvironment::TearDown();
  }

  // Finds a menu by object name at any depth below the bar, since findChild searches recursively.
  // That is how the nested Log1 and LoggingLevel1 are reached as well as the top menus.
  QMenu &TopMenu(const char *AName) {
    QMenu *Found = Main->menuBar()->findChild<QMenu *>(QLatin1String(AName));
    EXPECT_NE(Found, nullptr) << AName;
    return *Found;
  }

  std::unique_ptr<test::TTestCommandLine> Line;
  TApplicationPtr<test::TTestApplication> App;
  // A plain pointer to the form made by CreateForm; TearDown does not delete it.
  test::TTestMainForm *Main = nullptr;
  // Null until a test creates it.
  std::unique_ptr<TCommonMenu> Menu;
};

TEST_F(CommonMenu, EveryItemInItsPlace) {
  Menu = std::make_unique<TCommonMenu>(*App, *Main->menuBar());
  // Options1 is new and must land between the two existing menus, not at the end, while File1 and
  // Help1 are reused rather than added twice.
  EXPECT_THAT(MenuNames(*Main->menuBar()), ElementsAre("File1", "Options1", "Help1"));
  // The window's own item stays first and a separator sets the common ones apart. Help1 was empty,
  // so it gets no separator at its top.
  EXPECT_THAT(ItemNames(TopMenu("File1")), ElementsAre("AutoScan1", "-", "Restart1", "Exit1"));
  EXPECT_THAT(ItemNames(TopMenu("Options1")),
              ElementsAre("GlobalOptions1", "Sounds1", "ViewIniFile1", "Log1"));
  EXPECT_THAT(ItemNames(TopMenu("Log1")),
              ElementsAre("ViewLogFile1", "ViewAllLogFiles1", "LoggingLevel1"));
  // No web address and no ReadMe folder: only the parameters and the about box.
  EXPECT_THAT(ItemNames(TopMenu("Help1")), ElementsAre("Parameters1", "-", "About"));

  const struct {
    const char *Name;
    const char *Caption;
  } Captions[] = {
      {"Restart1", "Restart Application"},
      {"Exit1", "Exit"},
      {"GlobalOptions1", "Global Options..."},
      {"Sounds1", "Sounds..."},
      {"ViewIniFile1", "View Options Files"},
      {"Log1", "Log"},
      {"ViewLogFile1", "View Log File"},
      {"ViewAllLogFiles1", "View All Log Files"},
      {"LoggingLevel1", "Logging Level"},
      {"Parameters1", "View Parameters..."},
      {"About", "About\u2026"},
  };
  for (const auto &Caption : Captions) {
    // Items are looked up by object name. A missing one ends the test here, before its text is
    // read through a null pointer.
    QAction *Item = Menu->Item(QLatin1String(Caption.Name));
    ASSERT_NE(Item, nullptr) << Caption.Name;
    EXPECT_EQ(Item->text().toStdString(), Caption.Caption);
  }
  EXPECT_EQ(Menu->Item(QStringLiteral("Exit1"))->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
}

TEST_F(CommonMenu, LoggingLevelsAreRadioItemsThatSetTheLevel) {
  Menu = std::make_unique<TCommonMenu>(*App, *Main->menuBar());
  std::vector<std::string> Captions;
  // The order of the items matters: the indexes used below are positions in this list, with 1 for
  // Debug, 3 for Warning and 4 for Error.
  for (QAction *Item : Menu->LoggingLevelItems()) {
    Captions.push_back(Item->text().toStdString());
    EXPECT_TRUE(Item->isCheckable());
  }
  EXPECT_THAT(Captions, ElementsAre("Confirmation", "Debug", "Information", "Warning", "Error",
                                    "Fatal Error", "None"));
  // The environment asked for debug entries.
  EXPECT_TRUE(Menu->LoggingLevelItems()[1]->isChecked());
  // trigger() acts like a click on "Error". It must set the log's level, tick this item and untick
  // Debug, as the three checks after it say.
  Menu->LoggingLevelItems()[4]->trigger();
  EXPECT_EQ(Log()->LoggingLevel(), TMessageLevel::mlError);
  EXPECT_TRUE(Menu->LoggingLevelItems()[4]->isChecked());
  EXPECT_FALSE(Menu->LoggingLevelItems()[1]->isChecked());
  // A change made elsewhere shows when the menu opens.
  Log()->SetLoggingLevel(TMessageLevel::mlWarning);
  // The signal is sent by hand because the menu is not opened here; the ticks are brought up to
  // date in response to it.
  emit TopMenu("LoggingLevel1").aboutToShow();
  EXPECT_TRUE(Menu->LoggingLevelItems()[3]->isChecked());
}

TEST_F(CommonMenu, RestartAndExitEndTheApplication) {
  Menu = std::make_unique<TCommonMenu>(*App, *Main->menuBar());
  // Exit comes first, while the restart flag is still clear, so the test can tell the two items
  // apart: both end the program, but only Restart asks for a new start.
  Menu->Item(QStringLiteral("Exit1"))->trigger();
  EXPECT_TRUE(App->Terminated());
  EXPECT_FALSE(App->RestartAfterClose());
  Menu->Item(QStringLiteral("Restart1"))->trigger();
  EXPECT_TRUE(App->RestartAfterClose());
  // The program path is no program: nothing to start when the test ends.
  App->SetRestartAfterClose(false);
}

TEST_F(CommonMenu, ItemsLeaveWithTheMenu) {
  Menu = std::make_unique<TCommonMenu>(*App, *Main->menuBar());
  // Takes out what the menu had added: the whole Options1 menu, and from the window's own menus
  // the common items together with their separators.
  Menu.reset();
  EXPECT_THAT(MenuNames(*Main->menuBar()), ElementsAre("File1", "Help1"));
  EXPECT_THAT(ItemNames(TopMenu("File1")), ElementsAre("AutoScan1"));
  EXPECT_TRUE(TopMenu("Help1").actions().isEmpty());
}

TEST_F(CommonMenu, IntoAPopupMenuWhenThereIsNoMenuBar) {
  QWidget Form;
  // The form is the popup's Qt parent and deletes it at the end of this test.
  auto *Popup = new QMenu(&Form);
  Menu = std::make_unique<TCommonMenu>(*App, *Popup);
  std::vector<std::string> Names;
  for (QAction *Action : Popup->actions())
    Names.push_back(Action->menu()->objectName().toStdString());
  // The popup started empty, so here File1 and Help1 are made by TCommonMenu too, as submenus.
  EXPECT_THAT(Names, ElementsAre("File1", "Options1", "Help1"));
  // Menu belongs to the fixture and would outlive the popup, so it is released while the popup
  // still exists.
  Menu.reset();
}

TEST_F(CommonMenu, ViewParametersShowsTheTable) {
  Menu = std::make_unique<TCommonMenu>(*App, *Main->menuBar());
  std::vector<std::string> Parameters;
  // Set up before the trigger, because the callback works on the dialog while it is open and
  // closes it so that the test can go on.
  test::TModalHand Hand([&](QWidget &ADialog) {
    // Without the table, Parameters stays empty and the comparison below fails, but the dialog is
    // still closed and the test does not hang.
    if (auto *Table = ADialog.findChild<QTableWidget *>(QStringLiteral("ParametersTable")))
      for (int Row = 0; Row < Table->rowCount(); ++Row)
        Parameters.push_back(Table->item(Row, 0)->text().toStdString());
    Screenshot(ADialog, "Parameters");
    ADialog.close();
  });
  Menu->Item(QStringLiteral("Parameters1"))->trigger();
  // "-h" and "-multiinst" were not on the command line, so the table lists parameters the program
  // knows, not just those it was given.
  EXPECT_THAT(Parameters, ElementsAre("-h", "-minimized", "-multiinst"));
  // The table did not reach the output sink.
  EXPECT_TRUE(App->Output->Tables.empty());
}

TEST_F(CommonMenu, AboutBoxNamesProgramQtProcessorAndMemory) {
  // Invented figures make the text predictable on every machine. The angle brackets in the
  // processor name check that it is escaped before it goes into the label's rich text.
  TSystemInfo System;
  System.OSName = "Debian GNU/Linux 12 (bookworm)";
  System.CPUName = "Test CPU <8 cores>";
  System.LogicalProcessorCount = 8;
  System.CPUFrequency = 3200;
  // Widened before the shift, since 16 << 30 does not fit a 32-bit int. The result is
  // 17,179,869,184 bytes, shown as 16.0 GiB.
  System.MemoryTotalPhys = uint64_t(16) << 30;
  TfAbout About(System, nullptr);
  const QString Text = About.TextLabel()->text();
  EXPECT_TRUE(Text.contains(QStringLiteral("Rookwell")));
  EXPECT_TRUE(Text.contains(QString::fromLatin1(qVersion())));
  EXPECT_TRUE(
      Text.contains(QStringLiteral("Test CPU &lt;8 cores&gt; (8 logical processors, 3200 MHz)")))
      << Text.toStdString();
  EXPECT_TRUE(Text.contains(QStringLiteral("16.0 GiB")));
  EXPECT_TRUE(Text.contains(QStringLiteral("GPL-3.0-or-later")));
  // The real machine's box, for a look.
  TfAbout Real;
  Real.adjustSize();
  Screenshot(Real, "About");
  // What the real machine reports varies, so it is only checked for being there.
  EXPECT_FALSE(ReadSystemInfo().CPU.empty());
  EXPECT_GT(ReadSystemInfo().MemoryTotalPhys, 0u);
}

TEST_F(CommonMenu, GlobalOptionsMakeAndRemoveTheEntries) {
  // Only a ticked box writes an entry; the first run made none.
  const std::string Entry = DataHome() + "applications/rookwell.desktop";
  const std::string Autostart = ConfigHome() + "autostart/rookwell.desktop";
  ASSERT_FALSE(DesktopEntryExists(Entry));
  {
    TfGlobalOptions Options("/usr/bin/rookwell");
    EXPECT_FALSE(Options.DesktopEntryCheckBox()->isChecked());
    EXPECT_FALSE(Options.AutostartEntryCheckBox()->isChecked());
    Options.adjustSize();
    Screenshot(Options, "GlobalOptions");
    // Applied once with both boxes clear, to show that Apply by itself makes no entry.
    Options.Apply();
    EXPECT_FALSE(DesktopEntryExists(Entry));
    Options.DesktopEntryCheckBox()->setChecked(true);
    Options.AutostartEntryCheckBox()->setChecked(true);
    Options.Apply();
  }
  const std::string Text = test::ReadText(Entry);
  EXPECT_THAT(Text, HasSubstr("\nExec=/usr/bin/rookwell\n"));
  EXPECT_THAT(Text, HasSubstr("\nIcon=rookwell\n"));
  // Started with the session, the program gets "-minimized"; the entry in the applications folder
  // starts it without parameters.
  EXPECT_THAT(test::ReadText(Autostart), HasSubstr("\nExec=/usr/bin/rookwell -minimized\n"));
  // A new dialog takes its ticks from the entries that now exist, which the first dialog left
  // behind.
  TfGlobalOptions Again("/usr/bin/rookwell");
  EXPECT_TRUE(Again.DesktopEntryCheckBox()->isChecked());
  EXPECT_TRUE(Again.AutostartEntryCheckBox()->isChecked());
  // Clearing one box removes that entry alone; the autostart file must survive.
  Again.DesktopEntryCheckBox()->setChecked(false);
  Again.Apply();
  EXPECT_FALSE(DesktopEntryExists(Entry));
  EXPECT_TRUE(DesktopEntryExists(Autostart));
}

// The folders engines may also read, one a line, typed with "~/" or not;
// the settings file takes them when the program saves.
TEST_F(CommonMenu, GlobalOptionsTakeTheSharedFolders) {
  // The sandbox settings are shared by the whole program, so they are put back at the end for the
  // tests that follow.
  const TSandboxSettings Saved = SandboxSettings();
  {
    TfGlobalOptions Options("/usr/bin/rookwell");
    // Three things to tidy up: a "~/" to expand, an empty line to drop and blanks around a path to
    // trim. Two folders must remain.
    Options.SharesEdit()->setPlainText(QStringLiteral("~/Engines/nets\n\n  /opt/lc0  \n"));
    Options.Apply();
  }
  const std::string Home = NormalizePath(std::string(std::getenv("HOME")) + "/.");
  EXPECT_THAT(SandboxSettings().Shares, ::testing::ElementsAre(Home + "/Engines/nets", "/opt/lc0"));
  TfGlobalOptions Again("/usr/bin/rookwell");
  // The dialog shows the folders as stored, with "~/" already expanded and a line break after the
  // last one too.
  EXPECT_EQ(Again.SharesEdit()->toPlainText().toStdString(), Home + "/Engines/nets\n/opt/lc0\n");
  SetSandboxSettings(Saved);
}

TEST_F(CommonMenu, SoundsDialogSwitchesTheEndSound) {
  TfSounds Sounds;
  EXPECT_TRUE(Sounds.LongOperationEndCheckBox()->isChecked());
  Sounds.LongOperationEndCheckBox()->setChecked(false);
  Sounds.Apply();
  EXPECT_FALSE(SoundSettings().LongOperationEnd());
  // Apply has already written the file; no separate save is needed.
  EXPECT_THAT(test::ReadText(RoamingFolder() + "Rookwell.ini"),
              HasSubstr("[Sounds]\nLongOperationEnd=0"));
  // Sound settings are shared as well, so the default checked at the top is restored.
  SoundSettings().SetLongOperationEnd(true);
}

} // namespace
} // namespace rw
