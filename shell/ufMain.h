// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the engine catalogue as a grid, one row per engine, and
// the commands to scan, choose the root folder, edit an engine's options and
// open its traffic log.
//
// The window is a view: the grid shows the catalogue model's cells, and a
// scan is run by the scan controller, on a worker thread so the window keeps
// answering; the window starts it and shows what its signals report.
//
// A folder dropped onto the window becomes the root folder and is scanned.
//
// What earlier scans found is remembered: the window opens with it, and a
// scan probes only the engines that changed since, unless asked to probe
// again.
#pragma once

#include "shell/uCatalogueModel.h"

#include <QMainWindow>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QIcon;
class QLabel;
class QMenu;
class QPoint;
class QPushButton;
class QRect;
class QTimer;

namespace rw {

class TArguments;
class TCatalogueStore;
class TDView;
class TEngine;
class TLongOperation;
class TLongOperationUI;
class TRookwell;
class TScanController;
class TScanPipeline;
enum class TScanStage;

class TfMain : public QMainWindow {
  Q_OBJECT

public:
  // The folder browser: owner, title and start folder in; the chosen folder
  // out, or "" when the user cancelled.
  using TFolderChooser = std::function<std::string(QWidget *AOwner, const std::string &ATitle,
                                                   const std::string &AStartFolder)>;
  // The options dialog; true when closed with OK.
  using TOptionsEditor =
      std::function<bool(const std::string &ACaption, TArguments &AArguments, QWidget *AOwner)>;
  // The save dialog of File > Export: the chosen file, its extension saying
  // CSV or JSON, or "" when the user cancelled.
  using TExportFileChooser = std::function<std::string(QWidget *AOwner)>;
  // Opens a file with the desktop's application for it.
  using TFileOpener = std::function<void(const std::string &AFileName)>;
  // Asks before a probe of ARoot starts the programs AEngines; true when it
  // may. ASystemFolder: ARoot holds the system's own programs.
  using TProbeConfirmer =
      std::function<bool(const std::string &ARoot, const std::vector<std::string> &AEngines,
                         bool ASystemFolder, QWidget *AOwner)>;
  // Asks whether a remembered catalogue that cannot be used (AMessage says
  // why) is to be set aside and begun anew; true when it may.
  using TStoreRebuildConfirmer = std::function<bool(const std::string &AMessage, QWidget *AOwner)>;
  // Asks whether engines may run without the sandbox, which cannot be made
  // here (AReason says why); true when they may. No is the default answer.
  using TSandboxConfirmer = std::function<bool(const std::string &AReason, QWidget *AOwner)>;

  explicit TfMain(QWidget *AParent = nullptr);
  // A running scan is cancelled and waited for before anything is saved.
  ~TfMain() override;

  TRookwell *Rookwell() const { return FRookwell; }
  // The catalogue is not owned. Changing it (also to null) first stops a
  // running scan, so the owner can free the old catalogue afterwards. The
  // window saves the catalogue's root folder with its own settings. A new
  // catalogue takes over the remembered records below its root folder (all
  // of them without one); the first opens the remembered catalogue.
  void SetRookwell(TRookwell *AValue);
  // The remembered catalogue; null when the program runs without one.
  TCatalogueStore *Store() const { return FStore.get(); }

  TDView *DView1() const { return FDView1; }
  // What the grid shows.
  const TCatalogueModel &Model() const { return FModel; }
  // Runs the scans the commands start.
  TScanController *ScanController() const { return FScanController; }
  QAction *AutoScan1() const { return FAutoScan1; }
  QAction *ProbeAllAgain1() const { return FProbeAllAgain1; }
  QAction *Export1() const { return FExport1; }
  QAction *ExportCuteChess1() const { return FExportCuteChess1; }
  QAction *HideCopies1() const { return FHideCopies1; }
  QAction *OnlyChanges1() const { return FOnlyChanges1; }
  QAction *ProbeAgain1() const { return FProbeAgain1; }
  QAction *ConfigureEngine1() const { return FConfigureEngine1; }
  QAction *OpenLogFile1() const { return FOpenLogFile1; }
  QAction *EngineRootFolder1() const { return FEngineRootFolder1; }
  // Esc while a scan runs.
  QAction *CancelScan1() const { return FCancelScan1; }
  // The grid's context menu.
  QMenu *RowMenu() const { return FRowMenu; }
  QPushButton *CancelButton() const { return FCancelButton; }
  TLongOperationUI *LongOperationUI() const { return FLongOperationUI; }

  // The grid's cell callback: the model's cell of column AColIndex for the
  // engine at index ARowIndex of the catalogue.
  void DView1GetDataEx(TDView *ASender, TCellValue &AData, int AColIndex, int ARowIndex,
                       const QRect &ARect);

  void AutoScan1Click();
  // Auto Scan, with every engine probed, changed or not.
  void ProbeAllAgain1Click();
  // The catalogue as JSON when the chosen file ends in ".json", else as CSV,
  // written as the command line writes it.
  void Export1Click();
  // Writes the engines whose Status is OK into a Cute Chess engines file,
  // merged into it when it exists.
  void ExportCuteChess1Click();
  // Shows the rows the filters of the Options menu let through.
  void FilterRows();
  // Probes the selected engines (the current one when none is selected).
  void ProbeAgain1Click();
  void ConfigureEngine1Click();
  void OpenLogFile1Click();
  void EngineRootFolder1Click();
  // Shows the engines below AFolder and scans it, as a folder dropped on
  // the window is, for this session only: the saved root folder stays, unless
  // the user chooses a root folder of their own later.
  void OpenSessionFolder(const std::string &AFolder);
  void DView1DblClick(TDView *ASender);
  // The context menu for the row at APos (viewport coordinates), which
  // becomes the current one; a row outside the selection replaces it, so
  // that the commands act on what was clicked.
  void ShowRowMenu(const QPoint &APos);
  void OpenContainingFolder1Click();
  // The selected rows (or the current one) with a header line, as
  // tab-separated text on the clipboard: it pastes into a spreadsheet. The
  // cells read as the grid shows them.
  void Copy1Click();

  // True from "Auto Scan..." until its scan has ended.
  bool Scanning() const;
  // Asks a running scan to stop and returns at once; the scan ends (and
  // ScanFinished comes) when its probes have closed their engines. An open
  // question before the probe is answered No.
  void CancelScan();
  // Cancels a running scan and waits for its worker thread.
  void StopScan();

  // Replaceable for tests; the defaults are the system's folder browser,
  // the generated options dialog, the desktop's file opener and the
  // question that lists the programs a probe would start, and a yes/no
  // box.
  void SetFolderChooser(TFolderChooser AValue) { FFolderChooser = std::move(AValue); }
  void SetProbeConfirmer(TProbeConfirmer AValue) { FProbeConfirmer = std::move(AValue); }
  void SetStoreRebuildConfirmer(TStoreRebuildConfirmer AValue) {
    FStoreRebuildConfirmer = std::move(AValue);
  }
  void SetSandboxConfirmer(TSandboxConfirmer AValue) { FSandboxConfirmer = std::move(AValue); }
  void SetOptionsEditor(TOptionsEditor AValue) { FOptionsEditor = std::move(AValue); }
  void SetFileOpener(TFileOpener AValue) { FFileOpener = std::move(AValue); }
  void SetExportFileChooser(TExportFileChooser AValue) { FExportFileChooser = std::move(AValue); }
  // The Cute Chess engines file to write or merge into; "" when the user
  // cancelled.
  void SetCuteChessFileChooser(TExportFileChooser AValue) {
    FCuteChessFileChooser = std::move(AValue);
  }
  // Probes at once in a scan; 0 takes the probe pass's default.
  void SetProbeJobs(unsigned AValue);

  // Where the folder browser starts: ARootDirectory resolved against
  // ABaseFolder and, when that folder is missing, its nearest existing
  // parent.
  static std::string StartFolder(const std::string &ARootDirectory, const std::string &ABaseFolder);
  // The icon theme's "rookwell", else the one built in.
  static QIcon ProgramIcon();

signals:
  // A scan has ended, finished, cancelled or failed.
  void ScanFinished();

protected:
  void showEvent(QShowEvent *AEvent) override;
  // Only cancels a running scan: the window goes at once, and the engines
  // close in the background. The worker is waited for when the catalogue
  // changes or the window is destroyed, whichever comes first.
  void closeEvent(QCloseEvent *AEvent) override;
  void dragEnterEvent(QDragEnterEvent *AEvent) override;
  // One folder: the root folder, and Auto Scan of it.
  void dropEvent(QDropEvent *AEvent) override;

private:
  void FormCreate();
  void FormShow();
  void FormDestroy();
  // Loads or saves the grid layout, the placement and the root folder; the
  // settings store calls it whenever it saves.
  void RWSettings(bool ASave);
  void CreateMenu();
  // A menu item that calls AHandler, with what it raises shown.
  QAction *AddItem(QMenu *AMenu, const char *AName, const char *ACaption,
                   void (TfMain::*AHandler)());
  void CreateColumns();
  void CreateRowMenu();
  // What a first run shows, before any saved placement and layout: most of
  // the screen, and the columns a user looks at first without scrolling.
  void PlaceOnFirstRun();
  void ArrangeColumnsOnFirstRun();
  void CreateStatusBar();
  // The roots whose probe the user has allowed once: they are not asked
  // about again.
  void RWConfirmedRoots(bool ASave);

  // Opens the remembered catalogue; one that cannot be used is begun anew
  // or done without, as the user says.
  void OpenStore();
  // The catalogue takes over the remembered records below its root folder.
  void TakeOverStored();
  // The status bar says when nothing is remembered.
  void ShowStoreState(const std::string &AReason);

  // Starts a scan of the catalogue that ASetUp adjusts, when none runs.
  void StartScan(const std::function<void(TScanPipeline &)> &ASetUp);
  // The selected data rows in display order, or the current one.
  std::vector<int> SelectedRows() const;
  // The paths of the selected rows, or of the current one.
  std::vector<std::string> SelectedEngines() const;

  // What the scan controller reports.
  void ConnectScanController();
  void ScanStarted();
  void ShowStage(TScanStage AStage, size_t ATotal);
  void ShowEnginesFound(size_t AFound);
  void ShowProgress(size_t ADone);
  // Asks the user and hands the answer back.
  void AskProbeQuestion(unsigned AQuestion, const std::string &ARoot,
                        const std::vector<std::string> &AEngines, bool ASystemFolder);
  void ScanEnded(bool AProbeDeclined, const std::exception_ptr &AError);
  // The grid shows the catalogue; while a scan runs, at most every so
  // often, so that a large catalogue is not sorted for every part.
  void GridChanged();
  void RefreshGrid();
  void SetScanning(bool AValue);
  // Says when engines are to run without the sandbox, and why.
  void ShowSandboxNotice();

  // The catalogue's root folder becomes AFolder, with what is remembered
  // below it.
  void SetRootFolder(const std::string &AFolder);

  TRookwell *FRookwell = nullptr;
  TCatalogueModel FModel;
  TScanController *FScanController = nullptr;
  TDView *FDView1 = nullptr;
  QAction *FAutoScan1 = nullptr;
  QAction *FProbeAllAgain1 = nullptr;
  QAction *FExport1 = nullptr;
  QAction *FExportCuteChess1 = nullptr;
  QAction *FHideCopies1 = nullptr;
  QAction *FOnlyChanges1 = nullptr;
  QAction *FProbeAgain1 = nullptr;
  QAction *FConfigureEngine1 = nullptr;
  QAction *FOpenLogFile1 = nullptr;
  QAction *FEngineRootFolder1 = nullptr;
  QAction *FCancelScan1 = nullptr;
  QMenu *FRowMenu = nullptr;
  TLongOperationUI *FLongOperationUI = nullptr;
  QPushButton *FCancelButton = nullptr;
  QLabel *FStoreState = nullptr;
  QTimer *FGridTimer = nullptr;

  TFolderChooser FFolderChooser;
  TOptionsEditor FOptionsEditor;
  TFileOpener FFileOpener;
  TExportFileChooser FExportFileChooser;
  TExportFileChooser FCuteChessFileChooser;
  TProbeConfirmer FProbeConfirmer;
  TStoreRebuildConfirmer FStoreRebuildConfirmer;
  TSandboxConfirmer FSandboxConfirmer;
  // The user has let engines run without the sandbox for this session.
  bool FUnsandboxedAllowed = false;
  int FSettingsId = 0;
  // The root folder the command line named for this session; "" once the
  // user has chosen one, which is then saved.
  std::string FSessionRootDirectory;

  std::unique_ptr<TCatalogueStore> FStore;
  bool FStoreOpened = false;

  // While a scan runs: the busy cursor, the progress and the chime after
  // a long one.
  std::unique_ptr<TLongOperation> FLongOperation;
};

} // namespace rw
