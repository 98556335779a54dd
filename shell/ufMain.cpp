// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ufMain.h"

#include "catalogue/uCatalogueColumns.h"
#include "catalogue/uCatalogueExport.h"
#include "catalogue/uCatalogueStore.h"
#include "catalogue/uEngine.h"
#include "catalogue/uMatchExport.h"
#include "catalogue/uRookwell.h"
#include "catalogue/uScanPipeline.h"
#include "options/uArguments.h"
#include "options/uOptionValue.h"
#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "services/uExceptions.h"
#include "services/uFile.h"
#include "services/uIniFiles.h"
#include "services/uLog.h"
#include "services/uLongOperation.h"
#include "services/uMainTimer.h"
#include "services/uSandbox.h"
#include "shell/app/uCommonApplication.h"
#include "shell/app/uCommonMenu.h"
#include "shell/app/uFormPos.h"
#include "shell/app/uGUIOutputInfo.h"
#include "shell/app/uLongOperationUI.h"
#include "shell/app/uTextDictionary.h"
#include "shell/uScanController.h"
#include "shell/ufConfirmProbe.h"
#include "shell/ufOptions.h"
#include "shell/widgets/uCellText.h"
#include "shell/widgets/uDView.h"
#include "shell/widgets/uDViewAccessible.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <utility>

// A static library's resources are linked in only when something asks for
// them by name.
static void InitProgramIcon() {
  // Q_INIT_RESOURCE declares a function at global scope and does not work inside a namespace,
  // which is why this stands before namespace rw.
  Q_INIT_RESOURCE(rookwell);
}

namespace rw {

namespace {

// The roots the user has let a probe start programs in, one value per key:
// a path may hold what a key may not.
const char *const ConfirmedRootsSection = "ConfirmedRoots";

// Keys count from 1: index 0 gives "Root1". Reading stops at the first key that is missing, so the
// numbers must follow each other without a gap.
std::string ConfirmedRootKey(size_t AIndex) {
  return "Root" + std::to_string(AIndex + 1);
}

// How often a scan's findings reach the grid: a catalogue of many thousand
// rows is not re-sorted for every part of them.
constexpr int GridRefreshMs = 100;

// How much of the screen's free area a first run's window takes.
constexpr double FirstRunScreenShare = 0.7;
// The columns a first run shows side by side, in this order; the others
// follow in theirs.
constexpr TColumnId FirstRunColumns[] = {
    TColumnId::ciNumber, TColumnId::ciName, TColumnId::ciProtocols, TColumnId::ciStatus,
    TColumnId::ciAuthor, TColumnId::ciHash, TColumnId::ciThreads,   TColumnId::ciPath};

// Long texts, which lose their ends when the screen is small, rather than
// pushing the other first-run columns out of sight.
bool Shrinkable(TColumnId AId) {
  using enum TColumnId;
  return AId == ciName || AId == ciStatus || AId == ciAuthor || AId == ciPath;
}

// The one local folder a drag carries; "" for files, several items or
// anything else.
std::string DraggedFolder(const QMimeData *AData) {
  if (AData == nullptr || !AData->hasUrls())
    return {};
  const QList<QUrl> Urls = AData->urls();
  if (Urls.size() != 1 || !Urls.front().isLocalFile())
    return {};
  const std::string Path = Urls.front().toLocalFile().toStdString();
  // With an error code, a path that cannot be examined counts as no folder instead of raising;
  // dragEnterEvent calls this with no handler of its own around it.
  std::error_code Error;
  return std::filesystem::is_directory(Path, Error) ? Path : std::string();
}

// The gap between column text and cell border, on each side.
constexpr int CellMargins = 16;
// What a new grid column gets when nothing says otherwise.
constexpr int DefaultColumnWidth = 64;

// Falls back to the text as it is when there is no application object or it has no dictionary.
std::string Translated(const std::string &AText) {
  TCommonApplication *Application = CommonApplication();
  if (Application != nullptr && Application->Dictionary() != nullptr)
    return Application->Dictionary()->Text(AText);
  return AText;
}

// The widest date a user is likely to see, for the "Modified" column.
TDateTime SampleDateTime() {
  // A TDateTime counts days from 30 December 1899, with the time of day as a fraction: the date
  // makes 32045 days and 10:59:31 is 39571 of 86400 seconds, together about 32045.458.
  const qint64 Days = QDate(1899, 12, 30).daysTo(QDate(1987, 9, 25));
  return double(Days) + (10 * 3600 + 59 * 60 + 31) / 86400.0;
}

// A cancelled dialog gives an empty string, which the callers of the choosers take as "leave
// things as they are".
std::string DefaultFolderChooser(QWidget *AOwner, const std::string &ATitle,
                                 const std::string &AStartFolder) {
  return QFileDialog::getExistingDirectory(AOwner, QString::fromStdString(ATitle),
                                           QString::fromStdString(AStartFolder),
                                           QFileDialog::ShowDirsOnly)
      .toStdString();
}

// Export1Click picks the format by the file's extension, so a name typed without one gets it from
// the chosen filter: "engines" with the JSON filter becomes "engines.json", while "engines.csv"
// stays as typed.
std::string DefaultExportFileChooser(QWidget *AOwner) {
  QString Filter;
  QString Name =
      QFileDialog::getSaveFileName(AOwner, TfMain::tr("Export Catalogue"), QString(),
                                   QStringLiteral("CSV (*.csv);;JSON (*.json)"), &Filter);
  // The chosen filter names the format when the name does not.
  if (!Name.isEmpty() && QFileInfo(Name).suffix().isEmpty())
    Name += Filter.startsWith(QStringLiteral("JSON")) ? QStringLiteral(".json")
                                                      : QStringLiteral(".csv");
  return Name.toStdString();
}

std::string DefaultCuteChessFileChooser(QWidget *AOwner) {
  // An existing file is merged into, not overwritten.
  return QFileDialog::getSaveFileName(AOwner, TfMain::tr("Export for Cute Chess"),
                                      QStringLiteral("engines.json"),
                                      QStringLiteral("Cute Chess engines (*.json)"), nullptr,
                                      QFileDialog::DontConfirmOverwrite)
      .toStdString();
}

// Asks through the application's common output when there is one, and in a plain message box
// otherwise. The owner is not used.
bool DefaultStoreRebuildConfirmer(const std::string &AMessage, QWidget *) {
  const std::string Question =
      AMessage + "\n\nRebuild the stored catalogue? The old file is kept beside it.";
  if (IOutputInfo *Output = CommonOutput())
    return Output->AskYesNo(Question);
  return AskYesNoBox(QString::fromStdString(Question));
}

bool DefaultSandboxConfirmer(const std::string &AReason, QWidget *AOwner) {
  // The remedy may be empty. The text for it starts with its own space, so the message has no
  // stray blank when there is none.
  const std::string Remedy = SandboxRemedy();
  QMessageBox Box(
      QMessageBox::Warning, TfMain::tr("No sandbox for the engines"),
      TfMain::tr("Engines would run without a sandbox: %1.\n\nAn engine could then read and "
                 "change your files, use the network and start other programs.%2\n\nRun the "
                 "engines without a sandbox for this session?")
          .arg(QString::fromStdString(AReason),
               Remedy.empty() ? QString()
                              : QStringLiteral(" ") + QString::fromStdString(Remedy) +
                                    TfMain::tr(" to run them protected.")),
      QMessageBox::Yes | QMessageBox::No, AOwner);
  Box.setObjectName(QStringLiteral("SandboxQuestion"));
  // Enter, Escape and closing the box all mean No, so that running without a sandbox takes a
  // deliberate Yes.
  Box.setDefaultButton(QMessageBox::No);
  Box.setEscapeButton(QMessageBox::No);
  return Box.exec() == QMessageBox::Yes;
}

} // namespace

// The dialogs and the file opener are kept as function members that start with the defaults given
// here. The commands call the members, so one of them can be replaced without a change to the
// command that uses it.
TfMain::TfMain(QWidget *AParent)
    : QMainWindow(AParent), FFolderChooser(DefaultFolderChooser),
      FOptionsEditor([](const std::string &ACaption, TArguments &AArguments, QWidget *AOwner) {
        return EditArguments(ACaption, AArguments, nullptr, AOwner);
      }),
      FFileOpener([](const std::string &AFileName) { TCommonMenu::OpenWithDesktop(AFileName); }),
      FExportFileChooser(DefaultExportFileChooser),
      FCuteChessFileChooser(DefaultCuteChessFileChooser), FProbeConfirmer(rw::ConfirmProbe),
      FStoreRebuildConfirmer(DefaultStoreRebuildConfirmer),
      FSandboxConfirmer(DefaultSandboxConfirmer) {
  // Must exist before FormCreate, which connects the controller's signals and registers a settings
  // callback that reads and sets its confirmed roots.
  FScanController = new TScanController(this);
  setObjectName(QStringLiteral("fMain"));
  setWindowTitle(QStringLiteral("Rookwell"));
  FormCreate();
}

// The scan is stopped first, while the window's members are still whole: the controller's Finished
// signal reaches ScanEnded during the stop. An exception must not leave a destructor, so one from
// the clean-up is reported here.
TfMain::~TfMain() {
  StopScan();
  try {
    FormDestroy();
  } catch (...) {
    OutputException(std::current_exception());
  }
}

// --- set-up ---

QAction *TfMain::AddItem(QMenu *AMenu, const char *AName, const char *ACaption,
                         void (TfMain::*AHandler)()) {
  QAction *Item = AMenu->addAction(tr(ACaption));
  Item->setObjectName(QString::fromUtf8(AName));
  // The menu commands may raise, for instance when an export fails. Qt does not support exceptions
  // passing through its event loop, so they are caught and reported at this border.
  connect(Item, &QAction::triggered, this, [this, AHandler] {
    try {
      (this->*AHandler)();
    } catch (...) {
      OutputException(std::current_exception());
    }
  });
  return Item;
}

void TfMain::CreateMenu() {
  QMenuBar *Bar = menuBar();
  // The menus and items get object names, by which they can be found whatever language their
  // captions are in.
  auto AddMenu = [Bar](const char *AName, const char *ACaption) {
    auto *Menu = new QMenu(tr(ACaption), Bar);
    Menu->setObjectName(QString::fromUtf8(AName));
    Bar->addMenu(Menu);
    return Menu;
  };

  QMenu *File1 = AddMenu("File1", QT_TR_NOOP("&File"));
  FAutoScan1 = AddItem(File1, "AutoScan1", QT_TR_NOOP("Auto Scan..."), &TfMain::AutoScan1Click);
  FAutoScan1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  FProbeAllAgain1 = AddItem(File1, "ProbeAllAgain1", QT_TR_NOOP("Probe All Again..."),
                            &TfMain::ProbeAllAgain1Click);
  FCancelScan1 = AddItem(File1, "CancelScan1", QT_TR_NOOP("Cancel Scan"), &TfMain::CancelScan);
  FExport1 = AddItem(File1, "Export1", QT_TR_NOOP("Export..."), &TfMain::Export1Click);
  FExportCuteChess1 = AddItem(File1, "ExportCuteChess1", QT_TR_NOOP("Export for Cute Chess..."),
                              &TfMain::ExportCuteChess1Click);
  // Escape belongs to this item only while it is enabled, which SetScanning arranges for the time
  // of a scan; a disabled action leaves the key to others.
  FCancelScan1->setShortcut(QKeySequence(Qt::Key_Escape));
  FCancelScan1->setEnabled(false);
  QMenu *Action1 = AddMenu("Action1", QT_TR_NOOP("&Action"));
  FConfigureEngine1 =
      AddItem(Action1, "ConfigureEngine1", QT_TR_NOOP("Configure Engine... Left Mouse Dbl Click"),
              &TfMain::ConfigureEngine1Click);
  FOpenLogFile1 =
      AddItem(Action1, "OpenLogFile1", QT_TR_NOOP("Open Log File..."), &TfMain::OpenLogFile1Click);
  FProbeAgain1 =
      AddItem(Action1, "ProbeAgain1", QT_TR_NOOP("Probe Again..."), &TfMain::ProbeAgain1Click);
  FProbeAgain1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
  QMenu *Options1 = AddMenu("Options1", QT_TR_NOOP("&Options"));
  FEngineRootFolder1 = AddItem(Options1, "EngineRootFolder1", QT_TR_NOOP("Engine Root Folder..."),
                               &TfMain::EngineRootFolder1Click);
  FEngineRootFolder1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  // Qt switches a checkable action's state before it emits triggered, so FilterRows already reads
  // the new state of both items.
  FHideCopies1 = AddItem(Options1, "HideCopies1", QT_TR_NOOP("Hide Copies"), &TfMain::FilterRows);
  FHideCopies1->setCheckable(true);
  FOnlyChanges1 = AddItem(Options1, "OnlyChanges1", QT_TR_NOOP("Only New and Changed Engines"),
                          &TfMain::FilterRows);
  FOnlyChanges1->setCheckable(true);
  // Filled by the application's common menu.
  AddMenu("Help1", QT_TR_NOOP("&Help"));
}

void TfMain::CreateRowMenu() {
  FRowMenu = new QMenu(this);
  FRowMenu->setObjectName(QStringLiteral("RowMenu"));
  AddItem(FRowMenu, "RowConfigureEngine1", QT_TR_NOOP("Configure Engine..."),
          &TfMain::ConfigureEngine1Click);
  // Shares its state with the menu bar's item: no probe while a scan runs.
  FRowMenu->addAction(FProbeAgain1);
  AddItem(FRowMenu, "RowOpenLogFile1", QT_TR_NOOP("Open Log File..."), &TfMain::OpenLogFile1Click);
  AddItem(FRowMenu, "OpenContainingFolder1", QT_TR_NOOP("Open Containing Folder"),
          &TfMain::OpenContainingFolder1Click);
  FRowMenu->addSeparator();
  AddItem(FRowMenu, "Copy1", QT_TR_NOOP("Copy"), &TfMain::Copy1Click);
  // With this policy the grid emits customContextMenuRequested instead of handling the request
  // itself.
  FDView1->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scroll area reports the point in its viewport's coordinates.
  connect(FDView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &APos) { ShowRowMenu(APos); });
}

// Adds the grid's columns in the order of the column table, so that a column's index in the grid
// is its index in the model. DView1GetDataEx and Copy1Click hand the grid's index on unchanged and
// depend on that.
void TfMain::CreateColumns() {
  const QFontMetrics Metrics(FDView1->font());
  auto Width = [&Metrics](const std::string &ASample) {
    // A sample 84 pixels wide in the grid's font makes a column of 100: the text plus 16 for the
    // margins.
    return Metrics.horizontalAdvance(QString::fromStdString(ASample)) + CellMargins;
  };
  // The width of a typical value; a column left out gets the default.
  auto ColumnWidth = [&Width](TColumnId AId) {
    using enum TColumnId;
    switch (AId) {
    case ciNumber:
      return Width("888");
    case ciThreads:
      return Width("Threads");
    case ciName:
      return Width("Stockfish 2019-04-24 64 POPCNT Multi-Variant");
    case ciVersion:
      return Width("2.2.40.360");
    case ciKind:
      return Width("Windows ARM64");
    case ciAuthor:
      return Width("Mary Winterbottom, Ann Castlemaine, Rob Lyles");
    case ciPath:
      return 450;
    case ciProtocols:
      return Width("XBoard;UCI;");
    case ciModified:
      return Width(CellValueText(TCellValue::DateTime(SampleDateTime())));
    case ciOptions:
      return Width("Options");
    case ciHash:
      return Width("33,554,432");
    case ciInitializationTime:
      return Width("Variants");
    case ciProtocolError:
      return Width("Initialization Time [ms]");
    case ciStatus:
      return Width("Crashed (SIGSEGV) during the depth-1 search");
    default:
      return DefaultColumnWidth;
    }
  };
  for (const TCatalogueColumn &Column : CatalogueColumns())
    FDView1->AddColumn(Column.Caption, ColumnWidth(Column.Id),
                       Column.Alignment == TColumnAlignment::caRight ? TAlignment::taRightJustify
                                                                     : TAlignment::taLeftJustify);
}

// Gives the window 70 percent of the free area in both directions, centred: 1920 by 1040 makes
// 1344 by 728. It runs before the settings callback is registered, so a saved placement can
// replace it. Without a screen the size is left alone.
void TfMain::PlaceOnFirstRun() {
  const QScreen *Screen = screen();
  if (Screen == nullptr)
    return;
  const QRect Area = Screen->availableGeometry();
  QRect Frame(QPoint(), Area.size() * FirstRunScreenShare);
  Frame.moveCenter(Area.center());
  setGeometry(Frame);
}

// Needs the columns and the window's final width, so it runs after CreateColumns and
// PlaceOnFirstRun. It takes the grid's whole layout, changes the order and the widths, and sets it
// back in one go.
void TfMain::ArrangeColumnsOnFirstRun() {
  TDViewState Layout = FDView1->State();
  std::vector<int> &Order = Layout.ColumnOrder;
  Order.clear();
  for (TColumnId Id : FirstRunColumns)
    Order.push_back(int(Id));
  // The order must name every column once; those not in the first-run list follow by ascending
  // index.
  for (int Index = 0; Index < FDView1->ColumnCount(); ++Index)
    if (std::find(Order.begin(), Order.end(), Index) == Order.end())
      Order.push_back(Index);
  // The width left for cells once the grid's frame on both sides and a vertical scroll bar are
  // taken off.
  const int Room = width() - 2 * FDView1->frameWidth() -
                   style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FDView1);
  // Adds up the first-run columns in two sums: the widths that stay and those that may shrink. The
  // remaining columns do not count; they may lie out of sight.
  int Fixed = 0, Flexible = 0;
  for (TColumnId Id : FirstRunColumns)
    (Shrinkable(Id) ? Flexible : Fixed) += Layout.Widths[size_t(Id)];
  // With Room 1300, Fixed 400 and Flexible 1500, Left is 900 and a Path of 450 shrinks to 450 *
  // 900 / 1500 = 270. With Flexible 700 nothing shrinks, and Path grows by 200 to 650. The lower
  // bound of 0 keeps widths from turning negative, and the division is reached only when Flexible
  // is greater than Left, so never with a zero divisor.
  const int Left = std::max(Room - Fixed, 0);
  // Path takes what is to spare; too little room is shared out evenly.
  if (Flexible <= Left)
    Layout.Widths[size_t(TColumnId::ciPath)] += Left - Flexible;
  else
    for (TColumnId Id : FirstRunColumns)
      if (Shrinkable(Id))
        Layout.Widths[size_t(Id)] = Layout.Widths[size_t(Id)] * Left / Flexible;
  FDView1->SetState(Layout);
}

// Prefers the icon of the desktop's theme and falls back to the built-in one, whose resource has
// to be registered before its path can be found.
QIcon TfMain::ProgramIcon() {
  InitProgramIcon();
  return QIcon::fromTheme(QStringLiteral("rookwell"),
                          QIcon(QStringLiteral(":/icons/rookwell.png")));
}

void TfMain::CreateStatusBar() {
  FLongOperationUI = new TLongOperationUI(statusBar(), this);
  FCancelButton = new QPushButton(tr("Cancel"), statusBar());
  FCancelButton->setObjectName(QStringLiteral("CancelScan"));
  // Permanent widgets stay in view while the status bar shows a temporary message, so Cancel can
  // be reached through a whole scan. ScanStarted shows the button and ScanEnded hides it.
  statusBar()->addPermanentWidget(FCancelButton);
  FCancelButton->hide();
  connect(FCancelButton, &QPushButton::clicked, this, [this] { CancelScan(); });
  FStoreState = new QLabel(statusBar());
  FStoreState->setObjectName(QStringLiteral("StoreState"));
  statusBar()->addPermanentWidget(FStoreState);
  FStoreState->hide();
}

// The order matters: the row menu needs the grid and the menu bar's Probe Again item, and the
// first-run layout needs the grid, the window's size and the columns. The settings callback is
// registered after all of these, since it reads and sets what they made.
void TfMain::FormCreate() {
  CreateMenu();
  // Screen readers read the grid as a table.
  InstallDViewAccessible();
  FDView1 = new TDView(this);
  FDView1->setObjectName(QStringLiteral("DView1"));
  setCentralWidget(FDView1);
  FDView1->SetZoom(1);
  FDView1->SetEnableZoom(true);
  // The grid gets its cells through this callback, which passes the request on to the model.
  FDView1->SetOnGetDataEx(
      [this](TDView *ASender, TCellValue &AData, int AColIndex, int ARowIndex, const QRect &ARect) {
        DView1GetDataEx(ASender, AData, AColIndex, ARowIndex, ARect);
      });
  FDView1->SetOnDblClick([this](TDView *ASender) {
    try {
      DView1DblClick(ASender);
    } catch (...) {
      OutputException(std::current_exception());
    }
  });
  CreateStatusBar();
  CreateRowMenu();
  setWindowIcon(ProgramIcon());
  setAcceptDrops(true);
  FGridTimer = new QTimer(this);
  // Single shot: GridChanged starts it on the first change, and it stays quiet until another
  // change comes.
  FGridTimer->setSingleShot(true);
  FGridTimer->setInterval(GridRefreshMs);
  connect(FGridTimer, &QTimer::timeout, this, [this] { RefreshGrid(); });
  ConnectScanController();
  PlaceOnFirstRun();
  CreateColumns();
  ArrangeColumnsOnFirstRun();
  FSettingsId = IniFile().RegisterRW([this](bool ASave) { RWSettings(ASave); });
  // The end of the session may never reach the window, and Exit does not
  // close it: the engines start closing at once, while the application
  // saves the settings.
  if (auto *Application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
    // The cast gives null when the application object has no GUI, and the connections are then
    // left out.
    connect(Application, &QGuiApplication::commitDataRequest, this, [this] { CancelScan(); });
    connect(Application, &QCoreApplication::aboutToQuit, this, [this] { CancelScan(); });
  }
}

void TfMain::FormShow() {
  RefreshGrid();
}

void TfMain::FormDestroy() {
  // The registered callback holds a pointer to this window and must not outlive it.
  IniFile().UnregisterRW(FSettingsId);
}

// Reads and writes in one routine, with ASave as the direction. When reading, the layout is
// applied to the grid afterwards; when writing, the grid stays as it is and the catalogue's folder
// is saved too, unless it came from the command line.
void TfMain::RWSettings(bool ASave) {
  // The placement goes to the local store, which is saved after this one.
  RWFormPos(*this, ASave);
  TDViewState Layout = FDView1->State();
  RWDViewState(IniFile(), FDView1->SettingsSection(), Layout, ASave);
  if (!ASave)
    FDView1->SetState(Layout);
  // The catalogue read its folder when it was made; a folder of the
  // command line is not saved over it.
  else if (FRookwell != nullptr && FSessionRootDirectory.empty())
    FRookwell->RWRootDirectory(IniFile(), true);
  RWConfirmedRoots(ASave);
}

void TfMain::RWConfirmedRoots(bool ASave) {
  TDIniFile &Ini = IniFile();
  if (ASave) {
    std::vector<std::string> Roots = FScanController->ConfirmedRoots();
    // Emptied first, because reading goes on until a key is missing: with three roots saved before
    // and two now, an old "Root3" would otherwise come back as allowed.
    Ini.DeleteSection(ConfirmedRootsSection);
    for (size_t I = 0; I < Roots.size(); ++I)
      Ini.RWMultilineString(ConfirmedRootsSection, ConfirmedRootKey(I), Roots[I], true);
    return;
  }
  std::vector<std::string> Roots;
  // Needs no stored count: it takes Root1, Root2 and so on until the next key does not exist.
  for (size_t I = 0; Ini.ValueExists(ConfirmedRootsSection, ConfirmedRootKey(I)); ++I) {
    std::string Root;
    Ini.RWMultilineString(ConfirmedRootsSection, ConfirmedRootKey(I), Root, false);
    Roots.push_back(Root);
  }
  FScanController->SetConfirmedRoots(std::move(Roots));
}

void TfMain::showEvent(QShowEvent *AEvent) {
  QMainWindow::showEvent(AEvent);
  // A spontaneous event comes from the window system, for example when the window is restored from
  // its minimized state; the rows need no refresh for that.
  if (!AEvent->spontaneous())
    FormShow();
}

void TfMain::closeEvent(QCloseEvent *AEvent) {
  // Asks the scan to stop but does not wait for it, so closing is not held up; the destructor
  // waits.
  CancelScan();
  QMainWindow::closeEvent(AEvent);
}

void TfMain::dragEnterEvent(QDragEnterEvent *AEvent) {
  // The drag is accepted only when a drop could be used, so that the pointer tells the user
  // beforehand.
  if (FRookwell != nullptr && !Scanning() && !DraggedFolder(AEvent->mimeData()).empty())
    AEvent->acceptProposedAction();
}

void TfMain::dropEvent(QDropEvent *AEvent) {
  const std::string Folder = DraggedFolder(AEvent->mimeData());
  // Checked again, since a scan may have started between the drag's entering and the drop.
  if (FRookwell == nullptr || Scanning() || Folder.empty())
    return;
  AEvent->acceptProposedAction();
  try {
    SetRootFolder(Folder);
    AutoScan1Click();
  } catch (...) {
    OutputException(std::current_exception());
  }
}

void TfMain::SetRookwell(TRookwell *AValue) {
  if (AValue == FRookwell)
    return;
  // Stopped before FRookwell changes, so that what the worker still delivers goes to the catalogue
  // it was scanned for. The model and the controller then move to the new catalogue together.
  StopScan();
  FRookwell = AValue;
  FModel.SetRookwell(AValue);
  FScanController->SetRookwell(AValue);
  if (FRookwell != nullptr) {
    // The store is opened with the first catalogue and kept for later ones; a new catalogue only
    // takes its remembered records from it.
    if (!FStoreOpened)
      OpenStore();
    TakeOverStored();
  }
  // A window not yet visible needs no refresh here: showEvent does it.
  if (isVisible())
    FormShow();
}

// --- the remembered catalogue ---

void TfMain::OpenStore() {
  // Set before the attempt, so that a store that failed to open is not tried, nor the user asked,
  // again with the next catalogue.
  FStoreOpened = true;
  const std::string FileName = TCatalogueStore::DefaultFileName();
  std::string Reason;
  try {
    // When the constructor raises, FStore stays null, which the rest of the window takes as
    // "nothing is remembered".
    FStore = std::make_unique<TCatalogueStore>(FileName);
  } catch (const ECatalogueStoreError &E) {
    Reason = E.what();
    bool Rebuild = false;
    try {
      // If the question itself fails, Rebuild stays false and the file is not touched.
      Rebuild = FStoreRebuildConfirmer(Reason, this);
    } catch (...) {
      OutputException(std::current_exception());
    }
    if (Rebuild) {
      try {
        // The damaged file is moved away before the second attempt, which would otherwise meet the
        // same file under that name.
        const std::string Old = TCatalogueStore::SetAside(FileName);
        LogMessage("The damaged remembered catalogue was moved to " + Old + ".",
                   TMessageLevel::mlWarning);
        FStore = std::make_unique<TCatalogueStore>(FileName);
      } catch (...) {
        OutputException(std::current_exception());
      }
    }
  } catch (...) {
    // A folder that cannot be written, a full disk: the window works all
    // the same, only without its memory.
    OutputException(std::current_exception());
  }
  // Reached on success and failure alike; the controller accepts null and then scans without a
  // store.
  FScanController->SetStore(FStore.get());
  ShowStoreState(Reason);
}

void TfMain::ShowStoreState(const std::string &AReason) {
  // The label is a notice of something missing, so it shows exactly when there is no store.
  // AReason is empty when the failure was not the store's own error.
  FStoreState->setVisible(!FStore);
  if (FStore)
    return;
  FStoreState->setText(tr("Catalogue not remembered"));
  FStoreState->setToolTip(QString::fromStdString(
      (AReason.empty() ? std::string() : AReason + "\n") +
      "Every scan probes every engine, and what it finds is gone when the program ends."));
}

void TfMain::TakeOverStored() {
  // Remembered records are a convenience: without a store there is nothing to do, and a failure to
  // read them is reported and leaves the window usable.
  if (!FStore || FRookwell == nullptr)
    return;
  try {
    FRookwell->TakeOverStored(*FStore);
  } catch (...) {
    OutputException(std::current_exception());
  }
}

// --- cells ---

void TfMain::DView1GetDataEx(TDView *, TCellValue &AData, int AColIndex, int ARowIndex,
                             const QRect &) {
  AData = FModel.Cell(AColIndex, ARowIndex);
}

// --- commands ---

bool TfMain::Scanning() const {
  return FScanController->Running();
}

void TfMain::SetProbeJobs(unsigned AValue) {
  FScanController->SetProbeJobs(AValue);
}

// Turns Cancel on and the commands that start a scan or change its folder off, or the other way
// round. Looking at engines, configuring them and exporting stay possible during a scan.
void TfMain::SetScanning(bool AValue) {
  FCancelScan1->setEnabled(AValue);
  for (QAction *Action : {FAutoScan1, FProbeAllAgain1, FProbeAgain1, FEngineRootFolder1})
    Action->setEnabled(!AValue);
}

void TfMain::AutoScan1Click() {
  // An empty set-up, which StartScan tests for: the pipeline runs with its own settings.
  StartScan({});
}

void TfMain::ProbeAllAgain1Click() {
  StartScan([](TScanPipeline &AScan) { AScan.SetReprobe(true); });
}

void TfMain::ProbeAgain1Click() {
  // File names are taken rather than engine pointers or row numbers, because records may be
  // replaced or dropped while the scan runs.
  std::vector<std::string> Engines = SelectedEngines();
  if (Engines.empty())
    return;
  // The lambda refers to a local variable and empties it. That works because the controller calls
  // the set-up before Start returns, and once.
  StartScan([&Engines](TScanPipeline &AScan) { AScan.SetEngines(std::move(Engines)); });
}

void TfMain::Export1Click() {
  if (FRookwell == nullptr)
    return;
  const std::string FileName = FExportFileChooser(this);
  if (FileName.empty())
    return;
  // Exports the whole catalogue in its own order; the grid's filter, sorting and selection have no
  // effect here.
  std::vector<const TEngine *> Rows;
  for (const auto &Engine : FRookwell->Engines())
    Rows.push_back(Engine.get());
  std::ofstream File(FileName, std::ios::binary | std::ios::trunc);
  // Any extension other than ".json" is written as CSV.
  if (std::filesystem::path(FileName).extension() == ".json")
    WriteJson(File, Rows, {});
  else
    WriteCsv(File, Rows, {});
  // Closed before the check, as a full disk may show only when the last buffered bytes are written
  // out. One test of the stream then covers opening, writing and closing.
  File.close();
  // An errno of 0 gives no reason, so a general input/output error takes its place in the message.
  if (!File)
    throw EIOException(IOErrorText(errno != 0 ? errno : EIO) + ": " + FileName);
}

void TfMain::ExportCuteChess1Click() {
  if (FRookwell == nullptr)
    return;
  const std::string FileName = FCuteChessFileChooser(this);
  if (FileName.empty())
    return;
  std::vector<const TEngine *> Engines;
  // Engines whose status does not begin with the OK text are left out, whether their probe failed
  // or has yet to run.
  for (const auto &Engine : FRookwell->Engines())
    if (Engine->Status().starts_with(StatusOK))
      Engines.push_back(Engine.get());
  TMatchExport Export = MatchEngines(Engines);
  WriteCuteChessFile(FileName, Export);
  for (const std::string &Warning : Export.Warnings)
    LogMessage(Warning, TMessageLevel::mlWarning);
}

void TfMain::FilterRows() {
  const bool HideCopies = FHideCopies1->isChecked();
  const bool OnlyChanges = FOnlyChanges1->isChecked();
  if (!HideCopies && !OnlyChanges) {
    // With both items off the filter is removed altogether, rather than replaced by one that lets
    // everything pass.
    FDView1->SetRowFilter(nullptr);
    return;
  }
  // The two switches are copied into the filter, which therefore keeps the state they had when it
  // was set; a click on either item comes back here and sets a new one. With both on, a row must
  // pass both tests: a changed engine that is a copy stays hidden.
  FDView1->SetRowFilter([this, HideCopies, OnlyChanges](int ARow) {
    const TEngine *Engine = FModel.EngineAt(ARow);
    if (Engine == nullptr)
      return true;
    if (HideCopies && !Engine->SameAs().empty())
      return false;
    return !OnlyChanges || Engine->Change().Kind != TChangeKind::ckNone;
  });
}

// Returns catalogue rows in the order the grid shows them. Rows that are selected but filtered out
// are skipped, so commands act on what the user can see selected. With no such row, the actual row
// stands in.
std::vector<int> TfMain::SelectedRows() const {
  std::vector<int> Result;
  const std::vector<bool> &Selected = FDView1->SelectedRows();
  const std::vector<int> &Order = FDView1->RowOrder();
  // The order maps a position on screen to a catalogue row, and the shown rows come first in it.
  // With order 4, 1, 3, 0, three rows shown and rows 0 and 1 selected, the result is row 1 alone.
  const int Shown = std::min(FDView1->FilteredRowCount(), int(Order.size()));
  for (int Position = 0; Position < Shown; ++Position) {
    const int Row = Order[size_t(Position)];
    // The selection is indexed by catalogue row, not by position, and may be shorter than the
    // catalogue, hence the size test.
    if (size_t(Row) < Selected.size() && Selected[size_t(Row)] && FModel.EngineAt(Row) != nullptr)
      Result.push_back(Row);
  }
  if (Result.empty() && FModel.EngineAt(FDView1->ActualRow()) != nullptr)
    Result.push_back(FDView1->ActualRow());
  return Result;
}

std::vector<std::string> TfMain::SelectedEngines() const {
  std::vector<std::string> Result;
  // SelectedRows has checked that these rows have an engine, so the pointer needs no test here.
  for (int Row : SelectedRows())
    Result.push_back(FModel.EngineAt(Row)->FileName());
  return Result;
}

void TfMain::StartScan(const std::function<void(TScanPipeline &)> &ASetUp) {
  // Engines are untrusted programs: without the sandbox they run only after
  // a yes, asked once a session; after a no the scan lists them and starts
  // none.
  bool ListOnly = false;
  if (!FUnsandboxedAllowed && SandboxMissing()) {
    bool Yes = false;
    try {
      Yes = FSandboxConfirmer(SandboxUnavailable(), this);
    } catch (...) {
      OutputException(std::current_exception());
    }
    // Only a yes silences the question: after a no this stays false, and the next scan asks again.
    FUnsandboxedAllowed = Yes;
    ListOnly = !Yes;
  }
  // Start runs this set-up before it returns, so the references to locals hold. It raises when the
  // catalogue has no root folder, which is passed on to the caller.
  FScanController->Start([&ASetUp, ListOnly](TScanPipeline &AScan) {
    if (ASetUp)
      ASetUp(AScan);
    // Applied after the caller's set-up, so that no set-up can lift the limit and start an engine
    // after a no.
    if (ListOnly)
      AScan.SetLastStage(TScanStage::ssExeInfo);
  });
}

// --- the scan as the window shows it ---

void TfMain::ConnectScanController() {
  // Controller and window live in the same thread, so these slots run inside the controller's
  // emit. ScanEnded has therefore done its work by the time a call to Stop returns.
  TScanController *Scan = FScanController;
  connect(Scan, &TScanController::Started, this, &TfMain::ScanStarted);
  connect(Scan, &TScanController::StageStarted, this, &TfMain::ShowStage);
  connect(Scan, &TScanController::EnginesFound, this, &TfMain::ShowEnginesFound);
  connect(Scan, &TScanController::Progress, this, &TfMain::ShowProgress);
  connect(Scan, &TScanController::CatalogueChanged, this, &TfMain::GridChanged);
  connect(Scan, &TScanController::ProbeQuestion, this, &TfMain::AskProbeQuestion);
  connect(Scan, &TScanController::Finished, this, &TfMain::ScanEnded);
}

void TfMain::ScanStarted() {
  // Shown first, because the progress of the operation started below takes its place in the status
  // bar.
  ShowSandboxNotice();
  SetScanning(true);
  // The window stays usable, so the cursor says "busy in the background".
  FLongOperation =
      std::make_unique<TLongOperation>(FLongOperationUI->Hooks(), nullptr, MainTimer());
  FLongOperation->SetBackground(true);
  FLongOperation->Start();
  FCancelButton->show();
}

void TfMain::ShowSandboxNotice() {
  const std::string Notice = SandboxNotice();
  if (Notice.empty()) {
    statusBar()->clearMessage();
    return;
  }
  // In the program log once; in the status bar at every scan, until the
  // progress takes its place.
  static std::once_flag Logged;
  std::call_once(Logged, [&Notice] { LogMessage(Notice, TMessageLevel::mlWarning); });
  statusBar()->showMessage(QString::fromStdString(Notice));
}

void TfMain::ShowStage(TScanStage AStage, size_t ATotal) {
  // Indexed by the value of TScanStage, so the titles must stay in the order of that enumeration,
  // and a new stage needs a title here.
  static const char *const Titles[] = {QT_TR_NOOP("Scan directory"), QT_TR_NOOP("Executable info"),
                                       QT_TR_NOOP("Try protocol"),
                                       QT_TR_NOOP("Preparing Wine for Windows engines")};
  if (FLongOperation)
    FLongOperation->SetTitle(tr(Titles[size_t(AStage)]).toStdString());
  QProgressBar *Bar = FLongOperationUI->ProgressBar();
  if (Bar == nullptr)
    return;
  // The listing cannot know how much is left: the bar only shows that it
  // goes on.
  const bool Listing = AStage == TScanStage::ssList || AStage == TScanStage::ssWine;
  Bar->setFormat(tr("%v of %m"));
  Bar->setTextVisible(!Listing);
  // A range of 0 to 0 makes Qt's bar show mere activity; with 250 engines the range is 0 to 250,
  // and ShowProgress moves the value within it.
  Bar->setRange(0, Listing ? 0 : int(ATotal));
  Bar->setValue(0);
}

void TfMain::ShowEnginesFound(size_t AFound) {
  if (FLongOperation)
    FLongOperation->SetTitle("Scan directory: " + std::to_string(AFound) + " engines found");
}

void TfMain::ShowProgress(size_t ADone) {
  if (QProgressBar *Bar = FLongOperationUI->ProgressBar())
    Bar->setValue(int(ADone));
}

// The scan's worker waits until AnswerProbe is called, so an answer is given even when the dialog
// raised; it is then No.
void TfMain::AskProbeQuestion(unsigned AQuestion, const std::string &ARoot,
                              const std::vector<std::string> &AEngines, bool ASystemFolder) {
  // The dialog runs an event loop in which this window may be destroyed. After it returns, no
  // member may be touched before this pointer has been tested.
  const QPointer<TfMain> Self(this);
  bool Yes = false;
  try {
    Yes = FProbeConfirmer(ARoot, AEngines, ASystemFolder, this);
  } catch (...) {
    OutputException(std::current_exception());
  }
  // If the scan was cancelled meanwhile, the controller already holds a No and the later answer
  // has no effect.
  if (!Self.isNull())
    FScanController->AnswerProbe(AQuestion, Yes);
}

void TfMain::GridChanged() {
  if (!Scanning()) {
    RefreshGrid();
    return;
  }
  // A running timer is not restarted: the refresh comes 100 ms after the first change, however
  // many follow. Restarting it would put the refresh off for as long as findings keep coming.
  if (!FGridTimer->isActive())
    FGridTimer->start();
}

void TfMain::RefreshGrid() {
  // This refresh covers a waiting one as well.
  FGridTimer->stop();
  const int Rows = FModel.RowCount();
  // During a scan a changed row count is set in one turn and the data re-sorted in a later one,
  // once the count has stopped changing between turns. Outside a scan both steps run at once, so
  // the refresh from ScanEnded leaves the grid complete.
  if (Scanning() && Rows != FDView1->RowCount()) {
    // Sorting the new rows in is one pass over all of them, and looking for
    // the columns that have values another: that waits for the next turn.
    FDView1->SetRowCount(Rows);
    FGridTimer->start();
    return;
  }
  FDView1->SetRowCount(Rows);
  FDView1->DataChanged();
}

// Runs for a scan that finished, was cancelled or failed. The controller no longer counts as
// running by now, so RefreshGrid takes its full path.
void TfMain::ScanEnded(bool AProbeDeclined, const std::exception_ptr &AError) {
  if (AProbeDeclined)
    statusBar()->showMessage(tr("Scan ended before the probe: no program was started."));
  // Stops the operation: cursor back, progress gone, the sound after a long one.
  FLongOperation.reset();
  if (QProgressBar *Bar = FLongOperationUI->ProgressBar()) {
    Bar->setRange(0, 0);
    Bar->setTextVisible(false);
  }
  FCancelButton->hide();
  SetScanning(false);
  RefreshGrid();
  // Emitted when the window is ready for the next scan. The error is reported after it, with the
  // commands enabled again.
  emit ScanFinished();
  if (AError)
    OutputException(AError);
}

void TfMain::CancelScan() {
  if (!Scanning())
    return;
  // Comes before the dialog is rejected: the first answer counts, and the No that the dialog then
  // brings is ignored. The dialogs are found as children of the window because AskProbeQuestion
  // passes it as their owner.
  FScanController->Cancel();
  // The cancel has answered the question No; the dialog is not left open.
  for (TfConfirmProbe *Question : findChildren<TfConfirmProbe *>())
    Question->reject();
  // Asked for by the user or the program's end: no chime when it is over.
  if (FLongOperation)
    FLongOperation->SetSound(false);
}

void TfMain::StopScan() {
  if (!Scanning())
    return;
  // The controller's Stop would cancel too, but only this call closes an open question and
  // silences the chime. Stop then blocks until the worker has ended.
  CancelScan();
  FScanController->Stop();
}

void TfMain::EngineRootFolder1Click() {
  if (FRookwell == nullptr || Scanning())
    return;
  const std::string Title = Translated("Select Engines root folder") + ".";
  // A relative root folder is resolved against the program's own directory.
  const std::string Start =
      StartFolder(FRookwell->RootDirectory(), QCoreApplication::applicationDirPath().toStdString());
  const std::string Chosen = FFolderChooser(this, Title, Start);
  if (!Chosen.empty())
    SetRootFolder(Chosen);
}

void TfMain::OpenSessionFolder(const std::string &AFolder) {
  if (FRookwell == nullptr || Scanning())
    return;
  SetRootFolder(AFolder);
  // Set after SetRootFolder, which clears it. While it is not empty, RWSettings leaves the saved
  // root folder alone.
  FSessionRootDirectory = FRookwell->RootDirectory();
  AutoScan1Click();
}

void TfMain::SetRootFolder(const std::string &AFolder) {
  // A folder chosen in the window replaces that of the command line and may be saved again.
  FSessionRootDirectory.clear();
  FRookwell->SetRootDirectory(WithTrailingSeparator(AFolder));
  // Follows the change of folder, so that the remembered engines are taken over for the new root
  // before the grid is refreshed.
  TakeOverStored();
  RefreshGrid();
}

void TfMain::ConfigureEngine1Click() {
  const TEngine *Engine = FModel.EngineAt(FDView1->ActualRow());
  // Nothing to edit without an engine in the actual row, or while it has no options.
  if (Engine == nullptr || !Engine->Options())
    return;
  // The dialog edits arguments made from the options. A probe of the running
  // scan may replace the record's options meanwhile, or the scan drop the
  // record: the record is looked up again for the edited values.
  const TFileName FileName = Engine->FileName();
  const std::unique_ptr<TArguments> Arguments = MakeArguments(*Engine->Options());
  // The catalogue may be taken from the window while the dialog is open, so FRookwell is tested
  // again after it. Engine must not be used past this line.
  if (!FOptionsEditor("Engine " + Engine->Name(), *Arguments, this) || FRookwell == nullptr)
    return;
  // If the scan has dropped the record meanwhile, the edited values are dropped with it.
  if (TEngine *Edited = FRookwell->EngineOf(FileName))
    Edited->SetOptions(OptionValuesOf(*Arguments));
}

void TfMain::DView1DblClick(TDView *) {
  ConfigureEngine1Click();
}

void TfMain::OpenLogFile1Click() {
  const TEngine *Engine = FModel.EngineAt(FDView1->ActualRow());
  if (Engine == nullptr)
    return;
  std::string LogFileName = Engine->LogFileName();
  // A record remembered from an earlier run keeps its log in the remembered
  // catalogue until it is asked for.
  if (LogFileName.empty() && FStore)
    LogFileName = TScanPipeline::RestoreTrafficLog(*FStore, {Engine->FileName(), LogFileName});
  // Still empty when neither the record nor the store has a log for this engine.
  if (LogFileName.empty()) {
    statusBar()->showMessage(tr("No traffic log: the engine has not been probed."));
    return;
  }
  FFileOpener(LogFileName);
}

// Opens the menu for an engine row only. What the grid reports is a position on screen, which the
// row order turns into a catalogue row.
void TfMain::ShowRowMenu(const QPoint &APos) {
  const THitTest Hit = FDView1->HitTest(APos);
  if (Hit.Action != TViewAction::vaRow || Hit.Row < 0 || Hit.Row >= FDView1->FilteredRowCount())
    return;
  const int Row = FDView1->RowOrder()[size_t(Hit.Row)];
  const std::vector<bool> &Selected = FDView1->SelectedRows();
  // A right click on a selected row keeps the whole selection for Probe Again and Copy; on another
  // row it drops the selection, and the commands then fall back to the clicked row, made the
  // actual one below.
  if (size_t(Row) >= Selected.size() || !Selected[size_t(Row)])
    FDView1->DeselectAll();
  FDView1->SetActualRow(Row);
  FRowMenu->popup(FDView1->viewport()->mapToGlobal(APos));
}

void TfMain::OpenContainingFolder1Click() {
  if (const TEngine *Engine = FModel.EngineAt(FDView1->ActualRow()))
    FFileOpener(std::filesystem::path(Engine->FileName()).parent_path().string());
}

void TfMain::Copy1Click() {
  std::vector<int> Columns;
  // Visible columns in the order on screen, so the pasted table looks like the grid.
  for (int Index : FDView1->ColumnOrder())
    if (FDView1->Columns()[size_t(Index)].Visible)
      Columns.push_back(Index);
  // The desktop's locale, as the grid shows the cells: the clipboard pastes
  // into the desktop's own programs.
  const std::string Text = FModel.TabSeparated(Columns, SelectedRows(), TQtCellLocale(QLocale()));
  QGuiApplication::clipboard()->setText(QString::fromStdString(Text));
}

// Finds the folder the chooser opens in: the root folder, or its nearest parent that exists. With
// "/srv/engines/old/" gone and only "/srv" left, it gives "/srv".
std::string TfMain::StartFolder(const std::string &ARootDirectory, const std::string &ABaseFolder) {
  namespace fs = std::filesystem;
  fs::path Folder(ResolvePath(ARootDirectory, ABaseFolder));
  // A path that ends in a slash has an empty last part, and its parent is the same folder without
  // the slash. The root "/" is kept as it is.
  if (!Folder.has_filename() && Folder.has_parent_path() && Folder != Folder.root_path())
    Folder = Folder.parent_path();
  std::error_code Error;
  // The parent of "/" is "/" itself, so the last test ends the climb there; a relative path ends
  // it when no parent is left. The error code keeps an unreadable folder from raising.
  while (!fs::is_directory(Folder, Error) && Folder.has_parent_path() &&
         Folder.parent_path() != Folder)
    Folder = Folder.parent_path();
  return Folder.string();
}

} // namespace rw
