// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uCommonMenu.h"

#include "options/uArguments.h"
#include "services/uIniFiles.h"
#include "services/uLog.h"
#include "services/uMessageLevel.h"
#include "services/uOutputInfo.h"
#include "shell/app/uCommonApplication.h"
#include "shell/app/uCommonMenuHost.h"
#include "shell/app/uDesktopEntry.h"
#include "shell/app/ufAbout.h"
#include "shell/app/ufGlobalOptions.h"
#include "shell/app/ufSounds.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

namespace rw {

namespace {

constexpr TMessageLevel LoggingLevels[] = {
    TMessageLevel::mlConfirmation, TMessageLevel::mlDebug, TMessageLevel::mlInformation,
    TMessageLevel::mlWarning,      TMessageLevel::mlError, TMessageLevel::mlFatalError,
    TMessageLevel::mlNone};

// Pictures by item name, from the desktop's icon theme.
const char *PictureOf(const QString &AName) {
  // Keyed by the object names of the actions. Some names, such as Open1 and Copy1, are not made by
  // Build; they match items that the menu already had, because ApplyMenuPictures walks the whole
  // menu.
  static const struct {
    const char *Name;
    const char *Icon;
  } Pictures[] = {
      {"Restart1", "view-refresh"},
      {"Exit1", "application-exit"},
      {"GlobalOptions1", "preferences-system"},
      {"Sounds1", "preferences-desktop-sound"},
      {"ViewIniFile1", "document-properties"},
      {"ViewLogFile1", "text-x-generic"},
      {"ViewAllLogFiles1", "folder-open"},
      {"LocalHomepage1", "help-contents"},
      {"Parameters1", "utilities-terminal"},
      {"About", "help-about"},
      {"Open1", "document-open"},
      {"Save1", "document-save"},
      {"Copy1", "edit-copy"},
      {"Find1", "edit-find"},
      {"Refresh1", "view-refresh"},
  };
  for (const auto &Picture : Pictures)
    if (AName == QLatin1String(Picture.Name))
      return Picture.Icon;
  // A null result leaves the item without a picture.
  return nullptr;
}

// Runs a menu action; an error must not escape into Qt's event loop.
template <class TAction> void Guarded(TAction AAction) {
  try {
    AAction();
  } catch (...) {
    OutputException(std::current_exception());
  }
}

// Catches the help table that the arguments hand to the output sink.
class TTableCapture : public IOutputInfo {
public:
  void OutputCaption(const std::string &) override {}
  void OutputMessage(TMessageLevel, const std::string &) override {}
  bool AskYesNo(const std::string &) override { return false; }
  // Keeps the last table only: a second call replaces the rows of the first.
  void OutputTable(const std::vector<std::vector<std::string>> &ARows) override { Rows = ARows; }
  std::vector<std::vector<std::string>> Rows;
};

} // namespace

TCommonMenu::TCommonMenu(ICommonMenuHost &AHost, QMenuBar &AMenuBar) : FHost(AHost) {
  Build(AMenuBar);
}

// A popup menu and a menu bar get the same content, since Build needs only the action list that
// every QWidget has.
TCommonMenu::TCommonMenu(ICommonMenuHost &AHost, QMenu &AMenu) : FHost(AHost) {
  Build(AMenu);
}

TCommonMenu::~TCommonMenu() {
  // The entries are QPointers, so an action that Qt has already deleted reads as null and deleting
  // it does nothing. Menus that TopMenu found rather than made are not in FMenus; they stay with
  // their owner and lose only the items added here. FMenus is in creation order, so going
  // backwards deletes a submenu before the menu that holds it. The logging level items belong to
  // their submenu and go with it.
  for (auto It = FAdded.rbegin(); It != FAdded.rend(); ++It)
    delete It->data();
  // Their items are gone with the menus' own actions; the menus go last.
  for (auto It = FMenus.rbegin(); It != FMenus.rend(); ++It)
    delete It->data();
}

QAction *TCommonMenu::Item(const QString &AName) const {
  for (const QPointer<QAction> &Action : FAdded)
    if (Action && Action->objectName() == AName)
      return Action;
  // Menus are matched by their own object name, and the action that opens the menu is returned, so
  // a caller can treat it like any other item.
  for (const QPointer<QMenu> &Menu : FMenus)
    if (Menu && Menu->objectName() == AName)
      return Menu->menuAction();
  for (QAction *Action : FLoggingLevelItems)
    if (Action->objectName() == AName)
      return Action;
  return nullptr;
}

// Returns the menu of that name if the host already has one, ignoring ACaption, so that Build
// appends to it. Otherwise it makes the menu and records it in FMenus for the destructor.
QMenu &TCommonMenu::TopMenu(QWidget &AMenu, const QString &AName, const QString &ACaption) {
  for (QAction *Action : AMenu.actions())
    if (Action->menu() != nullptr && Action->menu()->objectName() == AName)
      return *Action->menu();
  // Made where it belongs: File first, Help last, Options before Help.
  QAction *Before = nullptr;
  // Before stays null for Help, and for Options when there is no Help yet; insertAction then
  // appends. With Edit and Help1 already on the bar, File goes before Edit and Options before
  // Help1, which gives File, Edit, Options, Help.
  if (AName == QLatin1String("File1")) {
    if (!AMenu.actions().isEmpty())
      Before = AMenu.actions().front();
  } else if (AName == QLatin1String("Options1")) {
    for (QAction *Action : AMenu.actions())
      if (Action->menu() != nullptr && Action->menu()->objectName() == QLatin1String("Help1"))
        Before = Action;
  }
  // insertAction does not take ownership, so the parent given here is what ties the menu to AMenu.
  auto *Menu = new QMenu(ACaption, &AMenu);
  Menu->setObjectName(AName);
  AMenu.insertAction(Before, Menu->menuAction());
  FMenus.push_back(Menu);
  return *Menu;
}

void TCommonMenu::AddSeparatorIfNeeded(QMenu &AMenu) {
  // Sets the new items off from those already there; in an empty menu the separator would be its
  // first entry.
  if (!AMenu.actions().isEmpty())
    FAdded.push_back(AMenu.addSeparator());
}

QAction *TCommonMenu::AddItem(QMenu &AMenu, const QString &AName, const QString &ACaption) {
  QAction *Action = AMenu.addAction(ACaption);
  // Item and PictureOf both find the action by this name, so a renamed item also needs its entry
  // in the picture table changed.
  Action->setObjectName(AName);
  FAdded.push_back(Action);
  return Action;
}

QMenu *TCommonMenu::AddSubmenu(QMenu &AMenu, const QString &AName, const QString &ACaption) {
  QMenu *Submenu = AMenu.addMenu(ACaption);
  Submenu->setObjectName(AName);
  // The name goes on both objects: Item compares the menu's name, ApplyMenuPictures the action's.
  Submenu->menuAction()->setObjectName(AName);
  FMenus.push_back(Submenu);
  return Submenu;
}

QWidget *TCommonMenu::DialogParent() const {
  // Asked for each time a dialog opens, so the parent is the host's main form of that moment and
  // not the one at construction.
  return FHost.MainForm();
}

void TCommonMenu::Build(QWidget &AMenu) {
  // The lambdas capture this reference by reference, which binds them to the host object itself
  // and not to a local of Build. The host must therefore outlive the menu. Passing this as the
  // context object ends the connections when the menu is destroyed.
  ICommonMenuHost &Host = FHost;

  QMenu &File = TopMenu(AMenu, QStringLiteral("File1"), QStringLiteral("&File"));
  AddSeparatorIfNeeded(File);
  connect(AddItem(File, QStringLiteral("Restart1"), QStringLiteral("Restart Application")),
          &QAction::triggered, this, [&Host] { Host.Restart(); });
  QAction *Exit = AddItem(File, QStringLiteral("Exit1"), QStringLiteral("Exit"));
  Exit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  connect(Exit, &QAction::triggered, this, [&Host] { Host.Terminate(); });

  QMenu &Options = TopMenu(AMenu, QStringLiteral("Options1"), QStringLiteral("&Options"));
  AddSeparatorIfNeeded(Options);
  connect(AddItem(Options, QStringLiteral("GlobalOptions1"), QStringLiteral("Global Options...")),
          &QAction::triggered, this, [this] {
            Guarded([this] {
              // The dialog is built inside Guarded, so an error from its constructor is caught as
              // well as one from exec, which returns when the dialog closes.
              TfGlobalOptions Dialog(
                  DesktopEntryProgram(QCoreApplication::applicationFilePath().toStdString()),
                  DialogParent());
              Dialog.exec();
            });
          });
  connect(AddItem(Options, QStringLiteral("Sounds1"), QStringLiteral("Sounds...")),
          &QAction::triggered, this, [this] {
            Guarded([this] {
              TfSounds Dialog(DialogParent());
              Dialog.exec();
            });
          });
  connect(AddItem(Options, QStringLiteral("ViewIniFile1"), QStringLiteral("View Options Files")),
          &QAction::triggered, this, [] {
            Guarded([] {
              // Saved first: a store nobody has written to has no file yet.
              for (TDIniFile *Store : {&IniFile(), &LocalIniFile()}) {
                Store->Save();
                OpenWithDesktop(Store->FileName());
              }
            });
          });
  QMenu *LogMenu = AddSubmenu(Options, QStringLiteral("Log1"), QStringLiteral("Log"));
  connect(AddItem(*LogMenu, QStringLiteral("ViewLogFile1"), QStringLiteral("View Log File")),
          &QAction::triggered, this,
          [] { Guarded([] { OpenWithDesktop(TCommonApplication::LogFileName()); }); });
  connect(
      AddItem(*LogMenu, QStringLiteral("ViewAllLogFiles1"), QStringLiteral("View All Log Files")),
      &QAction::triggered, this, [] {
        Guarded([] {
          // The log file lies directly in the Log folder, so its parent path is that folder, and
          // the desktop opens it as a folder.
          OpenWithDesktop(std::filesystem::path(TCommonApplication::LogFileName()).parent_path());
        });
      });
  QMenu *Levels =
      AddSubmenu(*LogMenu, QStringLiteral("LoggingLevel1"), QStringLiteral("Logging Level"));
  // Owned by the submenu and deleted with it. Being exclusive, it unchecks the old level when
  // another one is picked.
  FLoggingLevelGroup = new QActionGroup(Levels);
  FLoggingLevelGroup->setExclusive(true);
  for (TMessageLevel Level : LoggingLevels) {
    const QString Name = QString::fromUtf8(MessageLevelName(Level));
    QAction *Action = Levels->addAction(Name);
    // Spaces are taken out of the object name but stay in the caption: a level called "A B" is
    // found as LoggingLevelAB.
    Action->setObjectName(QStringLiteral("LoggingLevel") + QString(Name).remove(QLatin1Char(' ')));
    Action->setCheckable(true);
    FLoggingLevelGroup->addAction(Action);
    FLoggingLevelItems.push_back(Action);
    // Level is copied into the lambda, but the log is asked for at the click, since it may not
    // exist by then.
    connect(Action, &QAction::triggered, this, [Level] {
      if (const auto Current = Log())
        Current->SetLoggingLevel(Level);
    });
  }
  // The level can change elsewhere (the environment, another window).
  connect(Levels, &QMenu::aboutToShow, this, &TCommonMenu::UpdateLoggingLevel);
  // Once now as well, so that the items are right for code that reaches them through Item before
  // the submenu is first opened.
  UpdateLoggingLevel();

  QMenu &Help = TopMenu(AMenu, QStringLiteral("Help1"), QStringLiteral("&Help"));
  AddSeparatorIfNeeded(Help);
  // No "Web Homepage": our version information names no web address.
  const QString LocalHomepage =
      QCoreApplication::applicationDirPath() + QStringLiteral("/ReadMe/index.html");
  // Looked up once, while the menu is built: a page added later appears only in a newly built
  // menu. The path is captured by value because the action outlives this function.
  if (QFileInfo::exists(LocalHomepage))
    connect(AddItem(Help, QStringLiteral("LocalHomepage1"), QStringLiteral("Local Homepage")),
            &QAction::triggered, this,
            [LocalHomepage] { Guarded([&] { OpenWithDesktop(LocalHomepage.toStdString()); }); });
  connect(AddItem(Help, QStringLiteral("Parameters1"), QStringLiteral("View Parameters...")),
          &QAction::triggered, this,
          [this] { Guarded([this] { ShowParameters(DialogParent()); }); });
  // Needs no test for an empty menu, as the Parameters item has just been added.
  FAdded.push_back(Help.addSeparator());
  connect(AddItem(Help, QStringLiteral("About"), QStringLiteral("About\u2026")),
          &QAction::triggered, this, [this] {
            Guarded([this] {
              TfAbout Dialog(DialogParent());
              Dialog.exec();
            });
          });

  // Last, because it sees only the items that exist when it runs.
  ApplyMenuPictures(AMenu);
}

void TCommonMenu::UpdateLoggingLevel() {
  const auto Current = Log();
  for (size_t I = 0; I < FLoggingLevelItems.size(); ++I) {
    // Without a log the items are disabled and unchecked. A log whose level is not in
    // LoggingLevels leaves them enabled with none checked.
    FLoggingLevelItems[I]->setEnabled(Current != nullptr);
    FLoggingLevelItems[I]->setChecked(Current != nullptr &&
                                      Current->LoggingLevel() == LoggingLevels[I]);
  }
}

void TCommonMenu::ApplyMenuPictures(QWidget &AMenu) {
  for (QAction *Action : AMenu.actions()) {
    // An icon that the host has set is kept. A name missing from the icon theme gives an empty
    // icon, and the item then shows its text alone.
    if (Action->icon().isNull())
      if (const char *Picture = PictureOf(Action->objectName()))
        Action->setIcon(QIcon::fromTheme(QString::fromLatin1(Picture)));
    if (Action->menu() != nullptr)
      ApplyMenuPictures(*Action->menu());
  }
}

// Takes a plain path, not a URL: fromLocalFile does the conversion, so a # or % in a file name is
// not read as URL syntax.
void TCommonMenu::OpenWithDesktop(const std::string &APath) {
  // Qt hands the file to xdg-open and returns at once, so there is no
  // waiting to keep off the main thread.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(APath))))
    OutputMessage(TMessageLevel::mlError, "Cannot open " + APath + ".");
}

void TCommonMenu::ShowParameters(QWidget *AParent) {
  TCommonApplication *Application = CommonApplication();
  // Arguments is null before the arguments step of the initialization and again after the
  // finalization; there is nothing to show then.
  if (Application == nullptr || Application->Arguments() == nullptr)
    return;
  // The message-box sink has no place for tables, so the table is caught
  // here and shown in a dialog of its own.
  TTableCapture Capture;
  IOutputInfo *Previous = CommonOutput();
  // Until the old sink is back, messages and captions sent to the common output are dropped and
  // questions are answered with no. Capture is a local, so both ways out of the call must restore
  // Previous, or the common output would point to a dead object.
  SetCommonOutput(&Capture);
  try {
    Application->Arguments()->WriteToCommonOutput();
  } catch (...) {
    // Restored before the error goes on, so that Guarded in the menu action reports it to the real
    // sink and not to Capture.
    SetCommonOutput(Previous);
    throw;
  }
  SetCommonOutput(Previous);
  if (Capture.Rows.empty())
    return;

  // On the stack: the layout, table and buttons are its children and are freed with it when the
  // function returns.
  QDialog Dialog(AParent);
  Dialog.setObjectName(QStringLiteral("fParameters"));
  Dialog.setWindowTitle(QStringLiteral("Parameters"));
  auto *Layout = new QVBoxLayout(&Dialog);
  // The first captured row holds the column titles, so the table has one row fewer: 4 captured
  // rows give 3 table rows, and captured row 1 lands in table row 0. The empty case has returned
  // above, so the subtraction cannot wrap.
  const auto &Header = Capture.Rows.front();
  auto *Table = new QTableWidget(static_cast<int>(Capture.Rows.size() - 1),
                                 static_cast<int>(Header.size()), &Dialog);
  Table->setObjectName(QStringLiteral("ParametersTable"));
  QStringList Labels;
  for (const std::string &Cell : Header)
    Labels << QString::fromStdString(Cell);
  Table->setHorizontalHeaderLabels(Labels);
  // Rows may differ in length from the header: missing cells stay empty, and cells beyond the last
  // title are left out.
  for (size_t Row = 1; Row < Capture.Rows.size(); ++Row)
    for (size_t Column = 0; Column < Capture.Rows[Row].size() && Column < Header.size(); ++Column)
      Table->setItem(static_cast<int>(Row - 1), static_cast<int>(Column),
                     new QTableWidgetItem(QString::fromStdString(Capture.Rows[Row][Column])));
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Hidden, yet its length is still the sum of the row heights, which the fixed height below
  // relies on.
  Table->verticalHeader()->hide();
  // Only now that the cells are filled can the columns be fitted to their text.
  Table->resizeColumnsToContents();
  Table->horizontalHeader()->setStretchLastSection(true);
  // As tall as its rows: the list of switches is short.
  Table->setFixedHeight(Table->horizontalHeader()->height() + Table->verticalHeader()->length() +
                        2 * Table->frameWidth());
  Layout->addWidget(Table);
  auto *Buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &Dialog);
  QObject::connect(Buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
  Layout->addWidget(Buttons);
  // Comes after the table and buttons are in the layout, because the height is taken from the size
  // hint they produce; only the width is a fixed number.
  Dialog.resize(560, Dialog.sizeHint().height());
  Dialog.exec();
}

} // namespace rw
