#include "shell/ufMain.h"

#include "catalogue/uEngine.h"
#include "catalogue/uProbePass.h"
#include "catalogue/uRookwell.h"
#include "options/uArguments.h"
#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "services/uIniFiles.h"
#include "services/uLog.h"
#include "services/uLongOperation.h"
#include "services/uMainTimer.h"
#include "shell/uCommonApplication.h"
#include "shell/uCommonMenu.h"
#include "shell/uFormPos.h"
#include "shell/uLongOperationUI.h"
#include "shell/uTextDictionary.h"
#include "shell/ufOptions.h"
#include "shell/widgets/uCellValue.h"
#include "shell/widgets/uDView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>

#include <filesystem>
#include <pthread.h>
#include <system_error>

namespace rw {

namespace {

// The gap between column text and cell border, on each side.
constexpr int CellMargins = 16;
// What a new grid column gets when nothing says otherwise.
constexpr int DefaultColumnWidth = 64;

std::string Translated(const std::string &AText) {
  TCommonApplication *Application = CommonApplication();
  if (Application != nullptr && Application->Dictionary() != nullptr)
    return Application->Dictionary()->Text(AText);
  return AText;
}

std::string ProtocolsText(TSetOfEngineProtocol AProtocols) {
  std::string Result;
  if (AProtocols.Contains(TEngineProtocol::epXBoard))
    Result = "XBoard";
  if (AProtocols.Contains(TEngineProtocol::epUCI))
    Result += Result.empty() ? "UCI" : ";UCI";
  return Result;
}

// The widest date a user is likely to see, for the "Modified" column.
TDateTime SampleDateTime() {
  const qint64 Days = QDate(1899, 12, 30).daysTo(QDate(1987, 9, 25));
  return double(Days) + (10 * 3600 + 59 * 60 + 31) / 86400.0;
}

std::string DefaultFolderChooser(QWidget *AOwner, const std::string &ATitle,
                                 const std::string &AStartFolder) {
  return QFileDialog::getExistingDirectory(AOwner, QString::fromStdString(ATitle),
                                           QString::fromStdString(AStartFolder),
                                           QFileDialog::ShowDirsOnly)
      .toStdString();
}

} // namespace

TfMain::TfMain(QWidget *AParent)
    : QMainWindow(AParent), FFolderChooser(DefaultFolderChooser),
      FOptionsEditor([](const std::string &ACaption, TArguments &AArguments, QWidget *AOwner) {
        return EditArguments(ACaption, AArguments, nullptr, AOwner);
      }),
      FFileOpener([](const std::string &AFileName) { TCommonMenu::ShellOpen(AFileName); }) {
  setObjectName(QStringLiteral("fMain"));
  setWindowTitle(QStringLiteral("Rookwell"));
  FormCreate();
}

TfMain::~TfMain() {
  StopScan();
  try {
    FormDestroy();
  } catch (...) {
    OutputException(std::current_exception());
  }
}

// --- set-up ---

void TfMain::CreateMenu() {
  QMenuBar *Bar = menuBar();
  auto AddMenu = [Bar](const char *AName, const char *ACaption) {
    auto *Menu = new QMenu(QString::fromUtf8(ACaption), Bar);
    Menu->setObjectName(QString::fromUtf8(AName));
    Bar->addMenu(Menu);
    return Menu;
  };
  auto AddItem = [this](QMenu *AMenu, const char *AName, const char *ACaption,
                        void (TfMain::*AHandler)()) {
    QAction *Item = AMenu->addAction(QString::fromUtf8(ACaption));
    Item->setObjectName(QString::fromUtf8(AName));
    connect(Item, &QAction::triggered, this, [this, AHandler] {
      try {
        (this->*AHandler)();
      } catch (...) {
        OutputException(std::current_exception());
      }
    });
    return Item;
  };

  QMenu *File1 = AddMenu("File1", "&File");
  FAutoScan1 = AddItem(File1, "AutoScan1", "Auto Scan...", &TfMain::AutoScan1Click);
  FAutoScan1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  QMenu *Action1 = AddMenu("Action1", "&Action");
  FConfigureEngine1 =
      AddItem(Action1, "ConfigureEngine1", "Configure Engine... Left Mouse Dbl Click",
              &TfMain::ConfigureEngine1Click);
  FOpenLogFile1 = AddItem(Action1, "OpenLogFile1", "Open Log File...", &TfMain::OpenLogFile1Click);
  QMenu *Options1 = AddMenu("Options1", "&Options");
  FEngineRootFolder1 = AddItem(Options1, "EngineRootFolder1", "Engine Root Folder...",
                               &TfMain::EngineRootFolder1Click);
  FEngineRootFolder1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  // Filled by the application's common menu.
  AddMenu("Help1", "&Help");
}

void TfMain::CreateColumns() {
  const QFontMetrics Metrics(FDView1->font());
  auto Width = [&Metrics](const std::string &ASample) {
    return Metrics.horizontalAdvance(QString::fromStdString(ASample)) + CellMargins;
  };
  constexpr TAlignment Left = TAlignment::taLeftJustify;
  constexpr TAlignment Right = TAlignment::taRightJustify;
  struct TColumnSetup {
    const char *Caption;
    int Width;
    TAlignment Alignment;
  };
  const TColumnSetup Columns[] = {
      {"#", Width("888"), Right},
      {"Name", Width("Stockfish 2019-04-24 64 POPCNT Multi-Variant"), Left},
      {"Version", Width("2.2.40.360"), Left},
      {"Author", Width("Mary Winterbottom, Ann Castlemaine, Rob Lyles"), Left},
      {"Path", 450, Left},
      {"Protocols", Width("XBoard;UCI;"), Left},
      {"Modified", Width(CellValueText(TCellValue::DateTime(SampleDateTime()))), Left},
      {"Executable Size", DefaultColumnWidth, Right},
      {"Data Size", DefaultColumnWidth, Right},
      {"Total Size", DefaultColumnWidth, Right},
      {"Memory", DefaultColumnWidth, Right},
      {"Options", Width("Options"), Right},
      {"Threads", Width("888"), Right},
      {"Hash [MB]", Width("888888"), Right},
      {"Variants", DefaultColumnWidth, Left},
      {"Initialization Time [ms]", Width("Variants"), Right},
      {"Protocol Error", Width("Initialization Time [ms]"), Left},
      {"Depth 1 Moves", DefaultColumnWidth, Left},
      {"Depth 1 Nodes", DefaultColumnWidth, Left},
      {"Depth 2 Moves", DefaultColumnWidth, Left},
      {"Depth 2 Nodes", DefaultColumnWidth, Left},
  };
  for (const TColumnSetup &Column : Columns)
    FDView1->AddColumn(Column.Caption, Column.Width, Column.Alignment);
}

void TfMain::CreateStatusBar() {
  FLongOperationUI = new TLongOperationUI(statusBar(), this);
  FCancelButton = new QPushButton(QStringLiteral("Cancel"), statusBar());
  FCancelButton->setObjectName(QStringLiteral("CancelScan"));
  statusBar()->addPermanentWidget(FCancelButton);
  FCancelButton->hide();
  connect(FCancelButton, &QPushButton::clicked, this, [this] { CancelScan(); });
}

void TfMain::FormCreate() {
  CreateMenu();
  FDView1 = new TDView(this);
  FDView1->setObjectName(QStringLiteral("DView1"));
  setCentralWidget(FDView1);
  FDView1->SetZoom(1);
  FDView1->SetEnableZoom(true);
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
  // The client area excludes the menu bar.
  resize(852, 411 + menuBar()->sizeHint().height());
  CreateColumns();
  RWFormPos(*this, false);
  FDView1->Serialize(IniFile(), false);
}

void TfMain::FormShow() {
  FDView1->SetRowCount(FRookwell != nullptr ? int(FRookwell->Engines().size()) : 0);
  FDView1->DataChanged();
}

void TfMain::FormDestroy() {
  FDView1->Serialize(IniFile(), true);
  RWFormPos(*this, true);
}

void TfMain::showEvent(QShowEvent *AEvent) {
  QMainWindow::showEvent(AEvent);
  if (!AEvent->spontaneous())
    FormShow();
}

void TfMain::closeEvent(QCloseEvent *AEvent) {
  // The worker must not outlive the window, nor the catalogue it probes.
  StopScan();
  QMainWindow::closeEvent(AEvent);
}

void TfMain::SetRookwell(TRookwell *AValue) {
  if (AValue == FRookwell)
    return;
  StopScan();
  FRookwell = AValue;
  if (isVisible())
    FormShow();
}

// --- cells ---

TEngine *TfMain::EngineAt(int ARowIndex, bool AProbedOnly) const {
  if (FRookwell == nullptr || ARowIndex < 0 || size_t(ARowIndex) >= FRookwell->Engines().size())
    return nullptr;
  TEngine *Engine = FRookwell->Engines()[size_t(ARowIndex)].get();
  if (FPass) {
    if (FBusy.count(Engine) != 0)
      return nullptr;
    if (AProbedOnly && FProbed.count(Engine) == 0)
      return nullptr;
  }
  return Engine;
}

void TfMain::ProbeFreeCell(const TEngine &AEngine, TCellValue &AData, int AColIndex,
                           int ARowIndex) {
  switch (AColIndex) {
  case 0:
    AData = int32_t(ARowIndex + 1);
    break;
  case 2:
    AData = AEngine.Version();
    break;
  case 4:
    AData = AEngine.FileName();
    break;
  case 6:
    AData = TCellValue::DateTime(AEngine.FileDateTime());
    break;
  case 7:
    AData = AEngine.FileSize();
    break;
  case 8:
    AData = AEngine.DataSize();
    break;
  case 9:
    AData = uint64_t(AEngine.FileSize() + AEngine.DataSize());
    break;
  default:
    break;
  }
}

void TfMain::FullCell(const TEngine &AEngine, TCellValue &AData, int AColIndex, int ARowIndex) {
  switch (AColIndex) {
  case 1:
    AData = AEngine.Name();
    break;
  case 3:
    AData = AEngine.Author();
    break;
  case 5:
    AData = ProtocolsText(AEngine.SupportedProtocols());
    break;
  case 10:
    AData = AEngine.AllocatedMemory();
    break;
  case 11:
    if (AEngine.Options())
      AData = int32_t(AEngine.Options()->DefinedCount());
    break;
  case 12:
    AData = AEngine.Threads();
    break;
  case 13:
    AData = AEngine.Hash();
    break;
  case 14:
    AData = AEngine.Variants();
    break;
  case 15:
    AData = TimeSpanToFloatMilliseconds(AEngine.InitializationTime());
    break;
  case 16:
    AData = AEngine.ProtocolError();
    break;
  case 17:
    AData = AEngine.Depth1Moves();
    break;
  case 18:
    AData = AEngine.Depth1Nodes();
    break;
  case 19:
    AData = AEngine.Depth2Moves();
    break;
  case 20:
    AData = AEngine.Depth2Nodes();
    break;
  default:
    ProbeFreeCell(AEngine, AData, AColIndex, ARowIndex);
    break;
  }
}

void TfMain::DView1GetDataEx(TDView *, TCellValue &AData, int AColIndex, int ARowIndex,
                             const QRect &) {
  AData = TCellValue();
  std::lock_guard<std::mutex> Guard(FBusyLock);
  if (FRookwell == nullptr || ARowIndex < 0 || size_t(ARowIndex) >= FRookwell->Engines().size())
    return;
  const TEngine &Engine = *FRookwell->Engines()[size_t(ARowIndex)];
  if (FBusy.count(&Engine) != 0)
    ProbeFreeCell(Engine, AData, AColIndex, ARowIndex);
  else
    FullCell(Engine, AData, AColIndex, ARowIndex);
}

// --- commands ---

void TfMain::SetScanning(bool AValue) {
  FScanning = AValue;
  FAutoScan1->setEnabled(!AValue);
  FEngineRootFolder1->setEnabled(!AValue);
}

void TfMain::AutoScan1Click() {
  if (FRookwell == nullptr || FScanning)
    return;
  TRookwell *Catalogue = FRookwell;
  SetScanning(true);
  FCancelRequested = false;
  // The window stays usable, so the cursor says "busy in the background".
  FLongOperation =
      std::make_unique<TLongOperation>(FLongOperationUI->Hooks(), nullptr, MainTimer());
  FLongOperation->SetBackground(true);
  // Pending events run between the steps: a close or a cancel among them
  // ends the scan there.
  auto GoOn = [this, Catalogue] { return !FCancelRequested && FRookwell == Catalogue; };
  try {
    FLongOperation->Start();
    FLongOperation->SetTitle("Scan directory");
    Catalogue->ScanDirectory();
    FDView1->SetRowCount(int(Catalogue->Engines().size()));
    FDView1->DataChanged();
    QCoreApplication::processEvents();
    if (!GoOn())
      return EndScan();

    FLongOperation->SetTitle("Executable info");
    Catalogue->UpdateExeInfo();
    FDView1->DataChanged();
    QCoreApplication::processEvents();
    if (!GoOn())
      return EndScan();

    FLongOperation->SetTitle("Try protocol");
    StartProbePass();
  } catch (...) {
    EndScan();
    throw;
  }
}

void TfMain::StartProbePass() {
  FPass = std::make_unique<TProbePass>(*FRookwell);
  FPass->SetJobs(FProbeJobs);
  FPass->SetOnProgress([this](const TProbeEvent &AEvent) { ProbeProgress(AEvent); });
  {
    std::lock_guard<std::mutex> Guard(FBusyLock);
    FBusy.clear();
    FProbed.clear();
  }
  FFinished = 0;
  FTotal = FRookwell->Engines().size();
  FProgressPosted = false;
  if (QProgressBar *Bar = FLongOperationUI->ProgressBar()) {
    Bar->setFormat(QStringLiteral("%v of %m"));
    Bar->setTextVisible(true);
  }
  FCancelButton->show();
  ShowProbeProgress();
  TProbePass *Pass = FPass.get();
  const unsigned Number = ++FPassNumber;
  FWorker = std::thread([this, Pass, Number] {
    pthread_setname_np(pthread_self(), "rw-probe-pass");
    std::exception_ptr Error;
    try {
      Pass->Run();
    } catch (...) {
      Error = std::current_exception();
    }
    QMetaObject::invokeMethod(
        this, [this, Error, Number] { ProbePassFinished(Number, Error); }, Qt::QueuedConnection);
  });
}

void TfMain::ProbeProgress(const TProbeEvent &AEvent) {
  {
    std::lock_guard<std::mutex> Guard(FBusyLock);
    if (AEvent.Started) {
      FBusy.insert(AEvent.Engine);
    } else {
      FBusy.erase(AEvent.Engine);
      FProbed.insert(AEvent.Engine);
    }
  }
  FFinished = AEvent.Finished;
  FTotal = AEvent.Total;
  // The grid redraws everything anyway, so one waiting update covers all
  // the events that come before it runs.
  if (!FProgressPosted.exchange(true))
    QMetaObject::invokeMethod(
        this, [this] { ShowProbeProgress(); }, Qt::QueuedConnection);
}

void TfMain::ShowProbeProgress() {
  FProgressPosted = false;
  if (!FPass)
    return;
  if (QProgressBar *Bar = FLongOperationUI->ProgressBar()) {
    Bar->setRange(0, int(FTotal.load()));
    Bar->setValue(int(FFinished.load()));
  }
  FDView1->DataChanged();
}

void TfMain::ProbePassFinished(unsigned APassNumber, const std::exception_ptr &AError) {
  // StopScan has ended this pass already, and a new one may run by now.
  if (!FPass || APassNumber != FPassNumber)
    return;
  EndScan();
  if (AError)
    OutputException(AError);
}

void TfMain::EndScan() {
  if (FWorker.joinable())
    FWorker.join();
  FPass.reset();
  {
    std::lock_guard<std::mutex> Guard(FBusyLock);
    FBusy.clear();
    FProbed.clear();
  }
  // Stops the operation: cursor back, progress gone, the sound after a long one.
  FLongOperation.reset();
  if (QProgressBar *Bar = FLongOperationUI->ProgressBar()) {
    Bar->setRange(0, 0);
    Bar->setTextVisible(false);
  }
  FCancelButton->hide();
  SetScanning(false);
  FDView1->SetRowCount(FRookwell != nullptr ? int(FRookwell->Engines().size()) : 0);
  FDView1->DataChanged();
  emit ScanFinished();
}

void TfMain::CancelScan() {
  if (!FScanning)
    return;
  FCancelRequested = true;
  if (FPass)
    FPass->Cancel();
}

void TfMain::StopScan() {
  if (!FScanning)
    return;
  CancelScan();
  // Without a pass the scan is still in one of its first steps, which ends
  // it when it sees the request.
  if (FPass)
    EndScan();
}

void TfMain::EngineRootFolder1Click() {
  if (FRookwell == nullptr || FScanning)
    return;
  const std::string Title = Translated("Select Engines root folder") + ".";
  const std::string Start =
      StartFolder(FRookwell->RootDirectory(), QCoreApplication::applicationDirPath().toStdString());
  const std::string Chosen = FFolderChooser(this, Title, Start);
  if (Chosen.empty())
    return;
  FRookwell->SetRootDirectory(WithTrailingSeparator(Chosen));
}

void TfMain::ConfigureEngine1Click() {
  std::shared_ptr<TArguments> Options;
  std::string Caption;
  {
    std::lock_guard<std::mutex> Guard(FBusyLock);
    // During a scan only a record whose probe is over: the probe replaces
    // the option list the dialog would be editing.
    const TEngine *Engine = EngineAt(FDView1->ActualRow(), true);
    if (Engine == nullptr || !Engine->Options())
      return;
    Options = Engine->Options();
    Caption = "Engine " + Engine->Name();
  }
  FOptionsEditor(Caption, *Options, this);
}

void TfMain::DView1DblClick(TDView *) {
  ConfigureEngine1Click();
}

void TfMain::OpenLogFile1Click() {
  std::string FileName;
  {
    std::lock_guard<std::mutex> Guard(FBusyLock);
    const TEngine *Engine = EngineAt(FDView1->ActualRow(), false);
    if (Engine == nullptr)
      return;
    FileName = Engine->LogFileName();
  }
  // Never probed: there is no log yet.
  if (FileName.empty())
    return;
  FFileOpener(FileName);
}

std::string TfMain::StartFolder(const std::string &ARootDirectory, const std::string &ABaseFolder) {
  namespace fs = std::filesystem;
  fs::path Folder(ARootDirectory);
  if (Folder.is_relative())
    Folder = fs::path(ABaseFolder) / Folder;
  Folder = Folder.lexically_normal();
  if (!Folder.has_filename() && Folder.has_parent_path() && Folder != Folder.root_path())
    Folder = Folder.parent_path();
  std::error_code Error;
  while (!fs::is_directory(Folder, Error) && Folder.has_parent_path() &&
         Folder.parent_path() != Folder)
    Folder = Folder.parent_path();
  return Folder.string();
}

} // namespace rw
